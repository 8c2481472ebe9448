"""What the install rules and the release's archives hold, and lintian run on a .deb.

The one list of installed files: tests/package_test.py checks `cmake --install` and a
build's .deb against it, tools/check-release.py the release's .deb and .rpm packages; the
Linux tarballs' list stands beside it.
"""

import os
import re
import shutil
import subprocess
import tempfile

from support import skips

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOBODY = 65534

# What the install rules install under the prefix (/usr in the packages), with each file's
# mode.
INSTALLED = {
    "bin/tracecvt": 0o755,
    "share/doc/tracecvt/changelog.gz": 0o644,
    "share/doc/tracecvt/copyright": 0o644,
    "share/doc/tracecvt/examples/slurm-convert.sh": 0o644,
    "share/man/man1/tracecvt.1.gz": 0o644,
}
# Installed too by a build with TRACECVT_WEB=ON, as the release's Linux builds are.
WEB_PAGE = "share/tracecvt/web/index.html"

# A Linux tarball's files besides the documents: {name in the tarball: its source in the
# checkout}; the program (None) is the build's.
TARBALL = {
    "tracecvt": None,
    "tracecvt.1": "doc/tracecvt.1",
    "examples/slurm-convert.sh": "examples/slurm-convert.sh",
}


# The .rpm alone carries the licence here too, where RPM systems look for it.
RPM_LICENCE = "share/licenses/tracecvt/LICENSE"


def installed_documents():
    """{path under the prefix: name in the checkout} of the README and the doc/ pages it
    links to, in the documentation directory under the names the README gives them (the
    changelog is there already, as changelog.gz)."""
    names = ["README.md"] + [page for page in linked_doc_pages() if page.endswith(".md")]
    return {"share/doc/tracecvt/" + name: name for name in names}


def installed(web=False, rpm=False):
    """{path under the prefix: mode} of what a build installs; `web`: a build of the page;
    `rpm`: what the .rpm holds."""
    files = dict(INSTALLED)
    files.update({path: 0o644 for path in installed_documents()})
    if web:
        files[WEB_PAGE] = 0o644
    if rpm:
        files[RPM_LICENCE] = 0o644
    return files


def own_directories(paths):
    """The directories that a package holding `paths` owns: tracecvt's own directories and
    those below them (share/doc/tracecvt, share/tracecvt/web); bin/, share/man/man1 and the
    like belong to the system."""
    directories = set()
    for path in paths:
        parts = path.split("/")[:-1]
        if "tracecvt" in parts:
            for end in range(parts.index("tracecvt") + 1, len(parts) + 1):
                directories.add("/".join(parts[:end]))
    return directories


def linked_doc_pages():
    """The doc/ pages README.md links to, as it names them."""
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as source:
        return sorted(set(re.findall(r"\]\((doc/[^)#\s]+)", source.read())))


def documents():
    """The documents every archive carries, by their names in the checkout."""
    return ["README.md"] + linked_doc_pages() + ["LICENSE"]


def lintian(package):
    """(exit status, its error and warning lines, all it said) of lintian on the .deb
    `package`; skips (fails under CI) where lintian is missing.

    lintian warns when it runs as root: as root, it runs as nobody instead. It works in a
    directory of its own, in /tmp when root (which every user can enter, unlike perhaps the
    build tree or TMPDIR), holding a copy of the package, its HOME and its TMPDIR."""
    program = shutil.which("lintian")
    if program is None:
        skips.missing("lintian", "lintian is not installed (Debian: lintian)")
    root = os.geteuid() == 0
    work = tempfile.mkdtemp(prefix="tracecvt-lintian-", dir="/tmp" if root else None)
    try:
        copy = shutil.copy(package, work)
        os.chmod(copy, 0o644)
        as_user = {}
        if root:
            os.chown(work, NOBODY, NOBODY)
            as_user = dict(user=NOBODY, group=NOBODY, extra_groups=[])
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith(("XDG_", "LINTIAN_"))}
        environment.update(HOME=work, TMPDIR=work)
        result = subprocess.run([program, "--no-cfg", "--fail-on", "error,warning", copy],
                                capture_output=True, text=True, cwd=work, env=environment,
                                **as_user)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    lines = (result.stdout + result.stderr).splitlines()
    return (result.returncode, [line for line in lines if line[:2] in ("E:", "W:")],
            "\n".join(lines))

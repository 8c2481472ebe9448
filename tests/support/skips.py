"""How a test says it cannot run, for every suite and stage of this project.

Two kinds of skip:

- missing(what, reason): something the machine lacks (a tool, a reader, a browser, disk
  space, permission to mount). Outside CI it skips, saying why. With CI=true it fails: CI
  installs everything the tests need, so a test that tested nothing must not read as passed.
- by_design(name, reason): a check that cannot apply here (a Linux-only check of a program
  run under an emulator). It skips everywhere, but only under a name listed in
  tests/skips-by-design; any other name is a fault of the test.

Every skip is also appended, as "what: reason", to the file named by TRACECVT_SKIP_LOG when
it is set, so that tests/run-all.sh can list the skipped tests apart from the passed ones.
"""

import functools
import os
import sys
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IN_CI = os.environ.get("CI", "").lower() == "true"


def allowed_by_design():
    with open(os.path.join(TESTS, "skips-by-design"), encoding="utf-8") as listing:
        return {line.split("#")[0].strip() for line in listing} - {""}


def log(what, reason):
    path = os.environ.get("TRACECVT_SKIP_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as skip_log:
            skip_log.write("%s: %s\n" % (what, reason))


def missing_message(what, reason):
    return "%s: CI installs everything the tests need, yet %s" % (what, reason)


def missing(what, reason):
    """Raises SkipTest outside CI and AssertionError under CI=true."""
    if IN_CI:
        raise AssertionError(missing_message(what, reason))
    log(what, reason)
    raise unittest.SkipTest(reason)


def by_design(name, reason):
    """Raises SkipTest for a listed by-design skip; AssertionError for an unlisted name."""
    if name not in allowed_by_design():
        raise AssertionError("skip %r is not listed in tests/skips-by-design" % name)
    log(name, "by design: " + reason)
    raise unittest.SkipTest(reason)


def skip_process(what, reason, status=77):
    """For a whole test program: exits 77 (CTest's skip) outside CI, 1 under CI=true."""
    if IN_CI:
        print(missing_message(what, reason))
        sys.exit(1)
    log(what, reason)
    print("skipped: " + reason)
    sys.exit(status)


def by_design_if(condition, name, reason):
    """Decorates a test method or class to skip by design where `condition` holds."""
    if name not in allowed_by_design():
        raise AssertionError("skip %r is not listed in tests/skips-by-design" % name)
    if not condition:
        return lambda item: item

    def decorate(item):
        if isinstance(item, type):
            def set_up_class(_cls):
                by_design(name, reason)
            item.setUpClass = classmethod(set_up_class)
            return item

        @functools.wraps(item)
        def skipped(_self, *_args, **_kwargs):
            by_design(name, reason)
        return skipped
    return decorate

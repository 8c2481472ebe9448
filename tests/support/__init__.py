"""What the test suites, tools/check-release.py and the benchmarks share; no tests here.

- packaging: what the install rules and the release's archives hold; lintian on a .deb.

A suite in tests/ imports them as `from support import packaging`; a script elsewhere puts
tests/ on its sys.path first.
"""

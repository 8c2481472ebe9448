"""What the test suites, tools/check-release.py and the benchmarks share; no tests here.

- layouts: the file layouts: recordings made here, and the WAV, text and console output
  that converting them must give.
- program: the built binaries, how a suite runs them, and the suites' test base.
- packaging: what the install rules and the release's archives hold; lintian on a .deb.
- staging: throwaway accounts, daemons and ports, for the cluster suites.
- skips: how a test says it cannot run.
- recordings.h: the file layouts for the C++ tests and the fuzzer.

A suite in tests/ imports them as `from support import layouts`; a script elsewhere puts
tests/ on its sys.path first.
"""

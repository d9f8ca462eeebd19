# Read by CTest with the list of tests, before any test runs. It gives this run of the suite an
# id of its own in CTest's environment, which every test inherits, and with it every process a
# test starts. The suite's last test, leftover_processes, looks for processes that still carry
# the id once all the others have ended.
string(TIMESTAMP vt_suite_stamp "%Y%m%dT%H%M%S")
string(RANDOM LENGTH 16 vt_suite_salt)
set(ENV{VANTREL_TEST_SUITE} "${vt_suite_stamp}-${vt_suite_salt}")

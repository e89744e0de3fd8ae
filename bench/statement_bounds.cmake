# qtx-bench-statement-bounds: statements that build large values, rows and
# answers, four sessions at once, against hv-appserver: RSS growth, answer
# time against the deadline, and SIGTERM during one.
add_executable(qtx-bench-statement-bounds ${CMAKE_CURRENT_LIST_DIR}/statement_bounds_bench.cpp)
target_link_libraries(qtx-bench-statement-bounds PRIVATE hv_appserver_lib qtx_bench_server)
target_compile_definitions(qtx-bench-statement-bounds PRIVATE QTX_TEST_CERT_DIR="${QTX_TEST_CERT_DIR}")

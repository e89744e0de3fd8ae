# qtx-bench-login-guard: the login throttle under guessing from a shared
# address and from many addresses, against hv-appserver over HTTPS.
add_executable(qtx-bench-login-guard ${CMAKE_CURRENT_LIST_DIR}/login_guard_bench.cpp)
target_link_libraries(qtx-bench-login-guard PRIVATE qtx_bench_server hv_appserver_lib)
target_compile_definitions(qtx-bench-login-guard PRIVATE QTX_TEST_CERT_DIR="${QTX_TEST_CERT_DIR}")

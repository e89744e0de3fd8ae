# qtx-bench-calendar: the calendar store's database load of 40 000 and
# 80 000 month rows from the stand-in server.
add_executable(qtx-bench-calendar ${CMAKE_CURRENT_LIST_DIR}/calendar_load_bench.cpp)
target_link_libraries(qtx-bench-calendar PRIVATE qtx_common qtx_testsupport)
add_dependencies(qtx-bench-calendar hv-appserver qtx_test_certs)

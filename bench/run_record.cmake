# qtx-bench-run-record: the import run record's cost per order (time, CPU
# time, bytes and disk syncs), on the disk of a folder given or a temporary
# one.
add_executable(qtx-bench-run-record ${CMAKE_CURRENT_LIST_DIR}/run_record_bench.cpp)
target_link_libraries(qtx-bench-run-record PRIVATE qtx_qtxcommon)

# qtx-bench-connections: a normal client's cycles against hv-appserver while
# other addresses hold slow, idle and reconnecting connections.
add_executable(qtx-bench-connections ${CMAKE_CURRENT_LIST_DIR}/connection_stage_bench.cpp)
target_link_libraries(qtx-bench-connections PRIVATE qtx_bench_server qtx_testsupport PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto SQLite::SQLite3
  nlohmann_json::nlohmann_json)
target_compile_definitions(qtx-bench-connections PRIVATE QTX_TEST_CERT_DIR="${QTX_TEST_CERT_DIR}")

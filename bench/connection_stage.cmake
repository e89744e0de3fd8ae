# qtx-bench-connections: a normal client's cycles against hv-appserver while
# other addresses hold slow, idle and reconnecting connections.
add_executable(qtx-bench-connections ${CMAKE_CURRENT_LIST_DIR}/connection_stage_bench.cpp)
target_link_libraries(qtx-bench-connections PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto SQLite::SQLite3
  nlohmann_json::nlohmann_json)
target_compile_definitions(qtx-bench-connections PRIVATE QTX_TEST_CERT_DIR="${QTX_TEST_CERT_DIR}"
  HV_APPSERVER_BIN="$<TARGET_FILE:hv-appserver>")
add_dependencies(qtx-bench-connections qtx_test_certs hv-appserver)

# Packing throughput and size: the encoder, the tests' greedy encoder of the
# same format, gzip -9 and xz -9 over one corpus.
add_executable(pack_bench ${CMAKE_CURRENT_LIST_DIR}/pack_bench.cpp)
target_link_libraries(pack_bench PRIVATE vel_flags vel_encoder vel_test_streams benchmark::benchmark)

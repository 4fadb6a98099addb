# Decompression throughput against zlib's inflate and memcpy on the same data,
# and the checkword. Streams come from the packer's encoder and from the
# tests' greedy encoder (all three stages).
find_package(ZLIB REQUIRED)
add_executable(bench_decompress ${CMAKE_CURRENT_LIST_DIR}/decompress.cpp)
target_link_libraries(bench_decompress PRIVATE vel_flags vel_archive vel_encoder vel_test_streams benchmark::benchmark
                                               ZLIB::ZLIB)

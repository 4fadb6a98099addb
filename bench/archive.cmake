# Decompression throughput against zlib's inflate and memcpy on the same data,
# and the checkword. Streams come from the packer's encoder when it is built,
# and from the tests' greedy encoder (all three stages) in every case.
find_package(ZLIB REQUIRED)
add_executable(bench_decompress ${CMAKE_CURRENT_LIST_DIR}/decompress.cpp
  ${CMAKE_SOURCE_DIR}/tests/archive/stream_encoder.cpp)
target_link_libraries(bench_decompress PRIVATE vel_flags vel_archive benchmark::benchmark ZLIB::ZLIB)
if(TARGET vel_encoder)
  target_link_libraries(bench_decompress PRIVATE vel_encoder)
  target_compile_definitions(bench_decompress PRIVATE VEL_HAVE_PACKER_ENCODER=1)
endif()

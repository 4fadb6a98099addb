# Entry walk with every index and several data capacities; the decompressor
# with arbitrary capacities against the tests' plain restorer, and its
# streaming path against both.
vel_add_fuzzer(archive_entries LIBS vel_archive)
vel_add_fuzzer(decompress LIBS vel_archive vel_test_streams)
vel_add_fuzzer(decompress_stream LIBS vel_archive vel_test_streams)

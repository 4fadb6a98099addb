# Entry walk with every index and several data capacities; the decompressor
# with arbitrary capacities, and its streaming path against it.
vel_add_fuzzer(archive_entries LIBS vel_archive)
vel_add_fuzzer(decompress LIBS vel_archive)
vel_add_fuzzer(decompress_stream LIBS vel_archive)

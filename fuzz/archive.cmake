# Entry walk with every index and several data capacities; the decompressor
# with arbitrary capacities.
vel_add_fuzzer(archive_entries LIBS vel_archive)
vel_add_fuzzer(decompress LIBS vel_archive)

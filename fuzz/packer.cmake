# The packer's readers of outside bytes: the PE resource reader and writer
# (a stub program), the container front-end of list, verify and extract, and
# the .ico file of --icon and the signature check of list and verify.
vel_add_fuzzer(pe_resource LIBS vel_pack)
vel_add_fuzzer(pack_container LIBS vel_pack)
vel_add_fuzzer(icon_file LIBS vel_pack)
vel_add_fuzzer(signature LIBS vel_pack)

# The launcher's readers of outside bytes: info text times, the installation
# description, command lines and entry names, and the product tag.
vel_add_fuzzer(info_time LIBS vel_archive)
vel_add_fuzzer(launcher_texts LIBS vel_launcher_core)
vel_add_fuzzer(product_tag LIBS vel_launcher_core)

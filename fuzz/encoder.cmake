# The packer's encoder: whatever bytes go in must come back out of the
# launcher's decompressor, through the whole encoder and each stage alone.
vel_add_fuzzer(encoder_roundtrip LIBS vel_encoder)

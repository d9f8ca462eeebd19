# vt_embed(<target> <symbol> <file>): links the bytes of <file> into <target> as
#   extern "C" const unsigned char <symbol>[]; and <symbol>_end[].
function(vt_embed target symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  file(WRITE "${out}.in"
    ".section .rodata\n"
    ".global ${symbol}\n"
    ".balign 16\n"
    "${symbol}:\n"
    ".incbin \"${file}\"\n"
    ".global ${symbol}_end\n"
    "${symbol}_end:\n"
    ".byte 0\n"
    ".section .note.GNU-stack,\"\",@progbits\n")
  configure_file("${out}.in" "${out}" COPYONLY)
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${out}")
endfunction()

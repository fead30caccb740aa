# The passphrase word list is compiled into the library from the committed data file.
set(BREVANE_WORDLIST_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/crypto/data/eff_short_wordlist_1.txt)
set(BREVANE_WORDLIST_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/eff_short_wordlist_1.cpp)
add_custom_command(
  OUTPUT ${BREVANE_WORDLIST_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/crypto/gen_wordlist.py
          ${BREVANE_WORDLIST_SOURCE} ${BREVANE_WORDLIST_CPP}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/crypto/gen_wordlist.py ${BREVANE_WORDLIST_SOURCE}
  COMMENT "Generating the EFF short word list source")
target_sources(brevane_core PRIVATE ${BREVANE_WORDLIST_CPP})

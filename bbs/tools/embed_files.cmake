# Writes a C++ source that holds the bytes of the given files, so the
# program carries its shipped defaults wherever it is run from.
# Usage: cmake -DOUTPUT=out.cpp -DFILES="a|b" -P embed_files.cmake
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(rows "")
set(index 0)
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
         bytes "${bytes}")
  # An empty file still needs one element for a valid array.
  string(APPEND arrays "const unsigned char shipped${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND rows "    {\"${name}\", shipped${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(text "// Generated from the shipped defaults by embed_files.cmake; do not edit.\n")
string(APPEND text "#include \"bbs/tools/init.h\"\n\nnamespace {\n${arrays}}  // namespace\n\n")
string(APPEND text "const ShippedFile shippedDefaults[] = {\n${rows}};\n")
string(APPEND text "const size_t shippedDefaultCount = ${index};\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

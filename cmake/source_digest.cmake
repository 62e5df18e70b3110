# Run as a script on every build (cmake -DROOT=<source tree> -DOUT=<file.cpp>
# -DLLVM=<version|library files> -P source_digest.cmake).
#
# Writes OUT, a definition of tesk::kCodegenSourceDigest: a digest of every file under
# src/, CMakeLists.txt, and the LLVM version and library files the compiler links (each
# file's path, size and time). The object store keys its entries by it, so builds of
# the same sources against the same LLVM (the plain and the sanitizer build) share
# objects, and any edit of the compiler or another LLVM makes its own. OUT is written
# only when the digest changed, so an unchanged tree rebuilds nothing.
cmake_minimum_required(VERSION 3.20)
if(NOT ROOT OR NOT OUT)
  message(FATAL_ERROR "source_digest.cmake: ROOT and OUT must be set")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/src/*")
list(APPEND files CMakeLists.txt)
list(SORT files)
set(text "")
foreach(f IN LISTS files)
  file(SHA256 "${ROOT}/${f}" h)
  string(LENGTH "${f}" n)
  string(APPEND text "${n}:${f} ${h}\n")
endforeach()
string(REPLACE "|" ";" llvm_items "${LLVM}")
foreach(item IN LISTS llvm_items)
  if(IS_ABSOLUTE "${item}" AND EXISTS "${item}")
    file(SIZE "${item}" size)
    file(TIMESTAMP "${item}" time "%Y-%m-%dT%H:%M:%S" UTC)
    string(APPEND text "llvm ${item} ${size} ${time}\n")
  else()
    string(APPEND text "llvm ${item}\n")
  endif()
endforeach()
string(SHA256 digest "${text}")

set(content "// Written by cmake/source_digest.cmake on every build.\nnamespace tesk {\nextern const char kCodegenSourceDigest[] = \"${digest}\";\n}  // namespace tesk\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()

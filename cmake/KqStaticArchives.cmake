# The small libraries a game program loads at every start (PNG, zlib, libdeflate, json-c, PCRE,
# utf8proc, the integer Ogg Vorbis decoder and Ogg) are linked from the static archives their Debian -dev packages
# ship beside the shared ones. Each shared library costs every start the dynamic loader's work: its
# mappings, the copies of the pages its relocations write and their page faults, a protection change
# at the end (each flushes the address translations, dear on a paravirtualised host); the first
# seven were about a seventh of the walk game's start-up CPU. The finds of the areas (FindPNG, FindZLIB and
# pkg_check_modules, by the prefixes below) take the library file from these cache entries.
# -DKQ_STATIC_ARCHIVES=OFF keeps the shared libraries (clear the entries: a fresh build folder); the
# sanitizer and fuzzing builds keep them too (no start-up is measured there).
option(KQ_STATIC_ARCHIVES "Link the small libraries of start-up from their static archives" ON)
if(NOT KQ_STATIC_ARCHIVES OR KQ_SANITIZE OR KQ_FUZZ)
  return()
endif()
# cache entry = archive file name; the pkg-config entries are pkgcfg_lib_<prefix>_<library>
set(kq_static_archive_entries
  PNG_LIBRARY_RELEASE=libpng16.a
  ZLIB_LIBRARY_RELEASE=libz.a
  pkgcfg_lib_JSONC_json-c=libjson-c.a
  pkgcfg_lib_SKELETON_JSONC_json-c=libjson-c.a
  pkgcfg_lib_PCRE_pcre=libpcre.a
  pkgcfg_lib_UTF8PROC_utf8proc=libutf8proc.a
  pkgcfg_lib_TREMOR_vorbisidec=libvorbisidec.a
  pkgcfg_lib_TREMOR_ogg=libogg.a
  pkgcfg_lib_LIBDEFLATE_deflate=libdeflate.a)
foreach(entry IN LISTS kq_static_archive_entries)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 variable)
  list(GET pair 1 archive)
  find_library(kq_archive_${archive} NAMES ${archive})
  mark_as_advanced(kq_archive_${archive})
  if(kq_archive_${archive})
    set(${variable} "${kq_archive_${archive}}" CACHE FILEPATH "" FORCE)
  endif()
endforeach()

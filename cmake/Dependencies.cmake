# Every library Tallyworth links, found in one place and gathered in the target tw::deps.
# SQLCipher is the only provider of sqlite3_*: plain libsqlite3 is never linked, and
# SQLCipher comes first so that nothing else's sqlite3 symbols win.

find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(fmt 9 CONFIG REQUIRED)
find_package(qpdf CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(libssh CONFIG REQUIRED)
find_package(date CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLCIPHER    REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(HTTPLIB      REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(POPPLER_CPP  REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(XLSXWRITER   REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(FREEXL       REQUIRED IMPORTED_TARGET freexl)
# libzip's own CMake config fails on Debian 12 without the zip tools installed.
pkg_check_modules(LIBZIP       REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(GSF          REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(QRENCODE     REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(GTK3         REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
# Uploaded workbooks are parsed as a stream (element by element), which pugixml cannot do.
pkg_check_modules(EXPAT        REQUIRED IMPORTED_TARGET expat)
# Employee photos: strict decoders that refuse a picture cut short, and a JPEG encoder with
# optimised Huffman tables.
pkg_check_modules(PICTURES     REQUIRED IMPORTED_TARGET libjpeg libpng libwebp libwebpdemux)
# The Islamic (Umm al-Qura) and Chinese calendars of the holiday library.
pkg_check_modules(ICU          REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)
find_library(HPDF_LIBRARY hpdf REQUIRED)
add_library(hpdf::hpdf UNKNOWN IMPORTED)
set_target_properties(hpdf::hpdf PROPERTIES
  IMPORTED_LOCATION "${HPDF_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${HPDF_INCLUDE_DIR}")

find_path(MUSTACHE_INCLUDE_DIR kainjow/mustache.hpp REQUIRED)
add_library(kainjow::mustache INTERFACE IMPORTED)
set_target_properties(kainjow::mustache PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MUSTACHE_INCLUDE_DIR}")

add_library(tw_deps INTERFACE)
add_library(tw::deps ALIAS tw_deps)
# SQLCipher declares sqlite3_key()/sqlite3_rekey() only with SQLITE_HAS_CODEC;
# qpdf's headers warn unless PointerHolder is fully retired.
target_compile_definitions(tw_deps INTERFACE SQLITE_HAS_CODEC POINTERHOLDER_TRANSITION=4)
target_link_libraries(tw_deps INTERFACE
  PkgConfig::SQLCIPHER
  PkgConfig::HTTPLIB
  kainjow::mustache
  nlohmann_json::nlohmann_json
  OpenSSL::SSL OpenSSL::Crypto
  fmt::fmt
  hpdf::hpdf
  qpdf::libqpdf
  PkgConfig::POPPLER_CPP
  PkgConfig::XLSXWRITER
  PkgConfig::FREEXL
  PkgConfig::LIBZIP
  pugixml::pugixml
  PkgConfig::GSF
  CURL::libcurl
  ssh
  PkgConfig::QRENCODE
  PkgConfig::GTK3
  PkgConfig::APPINDICATOR
  PkgConfig::PICTURES
  date::date-tz
  PkgConfig::EXPAT
  PkgConfig::ICU
  Threads::Threads)

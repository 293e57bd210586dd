# What an installation holds beyond the libraries, the program and the headers (installed by
# their own folders): the sample data, the manual page and the examples; and the Debian
# package built from the same install rules (cpack -G DEB in the build folder).

# Sample data for the demonstration template, beside it in share/kavrinprt.
install(FILES
    ${PROJECT_SOURCE_DIR}/samples/README.md
    ${PROJECT_SOURCE_DIR}/samples/demo.txt
    ${PROJECT_SOURCE_DIR}/samples/demo.xml
    ${PROJECT_SOURCE_DIR}/samples/demo-errors.txt
    ${PROJECT_SOURCE_DIR}/samples/unknown-knd.txt
    ${PROJECT_SOURCE_DIR}/samples/bad-character.txt
    ${PROJECT_SOURCE_DIR}/samples/bad-signature.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kavrinprt/samples)

# The manual pages, compressed as man(1) and Debian expect them (-n: no time stamp, so that
# two builds of one source give the same package). kavrinprt-template's page points to
# kavrinprt's, which describes its actions.
find_program(KAVRINPRT_GZIP gzip REQUIRED)
set(kv_man_pages)
foreach(page kavrinprt kavrinprt-template)
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${KAVRINPRT_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/${page}.1 > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1
    COMMENT "Compressing the manual page ${page}.1"
    VERBATIM)
  list(APPEND kv_man_pages ${compressed})
endforeach()
add_custom_target(kavrinprt-man ALL DEPENDS ${kv_man_pages})
install(FILES ${kv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The examples as sources, ready to be built against the installation.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavrinprt/examples
  PATTERN "*.py" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)

# ---- Debian package -------------------------------------------------------------------------

set(KAVRINPRT_MAINTAINER "${KAVRINPRT_PRODUCT_WORD} <support@tarvelin.ru>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrinprt)
set(CPACK_PACKAGE_VENDOR "${KAVRINPRT_PRODUCT_WORD}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(CPACK_PACKAGE_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(CPACK_PACKAGE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Printing and previewing tax declarations on their official forms")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A print component for accounting programs: it recognises a declaration (format 2/3 text,\n"
  "XML formats 4 and 5 or a ready print document), validates it against the print template\n"
  "of its form and prints it through CUPS, writes its sheets as TIFF files or shows them in\n"
  "a preview window; every sheet carries the data as text and as a PDF417 barcode. Holds the\n"
  "shared libraries, the kavrinprt command, the C and C++ headers, pkg-config and CMake\n"
  "files, a demonstration template and examples.")
set(CPACK_PACKAGE_CONTACT "${KAVRINPRT_MAINTAINER}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kavrinprt)
# The package holds no debugging information; a build folder keeps it for debugging.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kavrinprt_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAVRINPRT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KAVRINPRT_DOWNLOAD_SITE}")
# shlibs and the ldconfig trigger for the versioned libraries.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# What no library link names: the fonts the engine asks fontconfig for, the Russian locale
# data and system error texts; with the preview, Qt's TIFF reader and its Russian texts.
set(kv_runtime_depends fontconfig fonts-liberation2 locales libc-l10n)
if(TARGET kavrinprt-ui)
  list(APPEND kv_runtime_depends qt6-image-formats-plugins qt6-translations-l10n)
endif()
# The libraries, found by dpkg-shlibdeps from every program and library in the package
# (the engine and the UI library too, though the component loads them with dlopen); the
# names below stand in for it where it is missing (Debian 12 package names).
find_program(KAVRINPRT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KAVRINPRT_DPKG_SHLIBDEPS)
  # The package's own libraries are found through the programs' $ORIGIN run path.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(kv_library_depends
    libc6 libstdc++6 libgcc-s1 libxml2 libxslt1.1 libtiff6 libcairo2 libpango-1.0-0
    libpangocairo-1.0-0 libpangoft2-1.0-0 libglib2.0-0 libzint2.11 libcups2
    libzxing2 libpoppler-cpp0v5 libpng16-16 libjpeg62-turbo)
  if(TARGET kavrinprt-ui)
    list(APPEND kv_library_depends libqt6core6 libqt6gui6 libqt6widgets6)
  endif()
  list(PREPEND kv_runtime_depends ${kv_library_depends})
endif()
list(JOIN kv_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Building against the package: the C++ headers include libxml2's.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libxml2-dev, pkg-config, cmake, python3")

# A source archive (cpack --config CPackSourceConfig.cmake) holds the sources only.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME kavrinprt-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "^${PROJECT_SOURCE_DIR}/build[^/]*/" "/\\.cache/" "\\.log$" "~$")
# Values reach CPack as they are written here (regular expressions and texts unescaped).
set(CPACK_VERBATIM_VARIABLES ON)

include(CPack)

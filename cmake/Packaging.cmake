# What an installation holds beyond the libraries, the programs and the headers (installed by
# their own folders, each rule in one install component), and the Debian packages built
# from the same rules: one package per component (cpack -G DEB in the build folder).
#
#   runtime  kavrinprt          the component, the engine, the programs, the templates, the
#                               samples, the registry store, the manual pages; no Qt
#   preview  kavrinprt-preview  the preview library, in the component's private folder
#   dev      libkavrinprt-dev   headers, the .so links, pkg-config and CMake files, examples
#   python   python3-kavrinprt  the Python module

set(kv_debian ${PROJECT_SOURCE_DIR}/packaging/debian)

# Sample data for the demonstration template, beside it in share/kavrinprt, with a README of
# the installed files.
install(FILES
    ${PROJECT_SOURCE_DIR}/samples/demo.txt
    ${PROJECT_SOURCE_DIR}/samples/demo.xml
    ${PROJECT_SOURCE_DIR}/samples/demo-errors.txt
    ${PROJECT_SOURCE_DIR}/samples/unknown-knd.txt
    ${PROJECT_SOURCE_DIR}/samples/bad-character.txt
    ${PROJECT_SOURCE_DIR}/samples/bad-signature.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kavrinprt/samples COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/samples/README.installed.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kavrinprt/samples RENAME README.md COMPONENT runtime)

# Texts compressed as man(1) and Debian expect them (-n: no time stamp, so that two builds of
# one source give the same package).
find_program(KAVRINPRT_GZIP gzip REQUIRED)
set(kv_compressed)
function(kv_compress source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND ${KAVRINPRT_GZIP} -9 -n -c ${source} > ${target}
    DEPENDS ${source}
    VERBATIM)
  set(kv_compressed ${kv_compressed} ${target} PARENT_SCOPE)
endfunction()

# The manual pages: English by default, Russian under ru/. kavrinprt-template's page points to
# kavrinprt's, which describes its actions.
foreach(language en ru)
  if(language STREQUAL "en")
    set(folder man1)
    set(source ${PROJECT_SOURCE_DIR}/docs/man)
  else()
    set(folder ${language}/man1)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${language})
  endif()
  set(pages)
  foreach(page kavrinprt kavrinprt-template)
    set(compressed ${PROJECT_BINARY_DIR}/packaging/man/${folder}/${page}.1.gz)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/man/${folder})
    kv_compress(${source}/${page}.1 ${compressed})
    list(APPEND pages ${compressed})
  endforeach()
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/${folder} COMPONENT runtime)
endforeach()

# The examples as sources, ready to be built against the installation (never a Python cache).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libkavrinprt-dev/examples COMPONENT dev
  PATTERN "__pycache__" EXCLUDE
  PATTERN "*.pyc" EXCLUDE)

# ---- Debian packages ------------------------------------------------------------------------

set(KAVRINPRT_MAINTAINER "${KAVRINPRT_PRODUCT_WORD} <support@tarvelin.ru>"
  CACHE STRING "Maintainer field of the Debian packages")

# The packages of the components this build has.
get_cmake_property(kv_components COMPONENTS)
set(kv_package_runtime kavrinprt)
set(kv_package_preview kavrinprt-preview)
set(kv_package_dev libkavrinprt-dev)
set(kv_package_python python3-kavrinprt)
set(kv_packaged)
foreach(component runtime preview dev python)
  if(component IN_LIST kv_components)
    list(APPEND kv_packaged ${component})
  endif()
endforeach()

# Every package carries the machine-readable copyright and the Debian changelog in its own
# folder of share/doc, and its lintian overrides, each with its reason.
kv_compress(${kv_debian}/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
foreach(component ${kv_packaged})
  set(package ${kv_package_${component}})
  install(FILES ${kv_debian}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  install(FILES ${kv_debian}/${package}.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
    COMPONENT ${component})
endforeach()
add_custom_target(kavrinprt-packaging-texts ALL DEPENDS ${kv_compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrinprt)
set(CPACK_PACKAGE_VENDOR "${KAVRINPRT_PRODUCT_WORD}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(CPACK_PACKAGE_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(CPACK_PACKAGE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_CONTACT "${KAVRINPRT_MAINTAINER}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kavrinprt)
# The packages hold no debugging information; a build folder keeps it for debugging.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${kv_packaged})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>-<release>_<arch>.deb
# Built here from our own source, packaged as Debian packages of it: revision 1, whose
# changelog is packaging/debian/changelog.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE kavrinprt)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAVRINPRT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KAVRINPRT_DOWNLOAD_SITE}")
set(kv_exact "(= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(kv_duty
  "A print component for accounting programs. It recognises a declaration\n"
  "(format 2/3 text, XML formats 4 and 5 or a ready print document), validates\n"
  "it against the print template of its form and prints it through CUPS, writes\n"
  "its sheets as TIFF or PDF files or shows them in a preview window. Every\n"
  "sheet carries the data as text and as a PDF417 barcode.\n")

# The libraries' dependencies come from dpkg-shlibdeps over every program and library of a
# package (the engine too, though the component loads it with dlopen).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# kavrinprt. What no library link names: the fonts the engine asks fontconfig for, the
# Russian locale (enabled by the postinst), the Russian system error texts and libcups,
# which the engine and the component load when they first ask the print server.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kavrinprt)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
  "fontconfig, fonts-liberation2, locales | locales-all, libc-l10n, libcups2 (>= 2.3)")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "kavrinprt-preview, cups")
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "print tax declarations on their official forms\n" ${kv_duty}
  "\n"
  "This package holds the component's library and its rendering engine, the\n"
  "kavrinprt command, a demonstration print template with its sample data and\n"
  "the manual pages. It needs no Qt: the preview window is in kavrinprt-preview.")
# shlibs for the versioned libraries (only kavrinprt has any); ldconfig runs through the
# trigger, not from the maintainer scripts (which therefore replace the ones CPack would
# write).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(kv_runtime_control)
foreach(script postinst postrm triggers)
  configure_file(${kv_debian}/kavrinprt.${script} ${PROJECT_BINARY_DIR}/packaging/runtime/${script}
    COPYONLY)
  list(APPEND kv_runtime_control ${PROJECT_BINARY_DIR}/packaging/runtime/${script})
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${kv_runtime_control})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# kavrinprt-preview: Qt's platform plugins (the window), its TIFF reader and its Russian
# texts, which no library link names.
set(CPACK_DEBIAN_PREVIEW_PACKAGE_NAME kavrinprt-preview)
set(CPACK_DEBIAN_PREVIEW_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PREVIEW_PACKAGE_DEPENDS
  "kavrinprt ${kv_exact}, qt6-qpa-plugins, qt6-image-formats-plugins, qt6-translations-l10n")
string(CONCAT CPACK_DEBIAN_PREVIEW_DESCRIPTION
  "preview window of the tax declaration print component\n" ${kv_duty}
  "\n"
  "This package holds the preview window and the print settings dialog (Qt 6),\n"
  "which the component loads on the first preview. Installations that only\n"
  "print or render do without it.")
# dpkg-shlibdeps finds the component's own libraries in its package's staging folder (it
# runs in the folder of the package being made); the exact dependency above stands for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR})

# libkavrinprt-dev: the headers need nothing but the C and C++ standard libraries.
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkavrinprt-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "kavrinprt ${kv_exact}")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "pkgconf | pkg-config, cmake")
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
  "development files of the tax declaration print component\n" ${kv_duty}
  "\n"
  "This package holds the C and C++ headers, the links to the libraries, the\n"
  "pkg-config files, the CMake package (find_package(KAVRINPrt)) and examples\n"
  "in C, C++ and Python.")

# python3-kavrinprt: the module, byte-compiled on install and cleaned on removal.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kavrinprt)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, kavrinprt (>= ${PROJECT_VERSION})")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "Python 3 module of the tax declaration print component\n" ${kv_duty}
  "\n"
  "This package holds the Python module kavrinprt, which calls the component's\n"
  "C interface through ctypes: printing, previewing and rendering to files or\n"
  "bytes.")
set(kv_python_control)
foreach(script postinst prerm)
  configure_file(${kv_debian}/python3-kavrinprt.${script}
    ${PROJECT_BINARY_DIR}/packaging/python/${script} COPYONLY)
  list(APPEND kv_python_control ${PROJECT_BINARY_DIR}/packaging/python/${script})
endforeach()
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${kv_python_control})
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A source archive (cpack --config CPackSourceConfig.cmake) holds the sources only.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME kavrinprt-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "^${PROJECT_SOURCE_DIR}/build[^/]*/" "/\\.cache/" "\\.log$" "~$")
# Values reach CPack as they are written here (regular expressions and texts unescaped).
set(CPACK_VERBATIM_VARIABLES ON)

include(CPack)

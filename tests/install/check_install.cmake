cmake_minimum_required(VERSION 3.25)
# cmake --install into PREFIX, then: the program, a valid launcher entry whose Exec and
# Icon name what was installed, and an SVG icon that parses.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(program "${PREFIX}/bin/ftptern")
set(entry "${PREFIX}/share/applications/ftptern.desktop")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/ftptern.svg")
foreach(path "${program}" "${entry}" "${icon}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND test -x "${program}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "not executable: ${program}")
endif()

file(STRINGS "${entry}" lines)
foreach(expected "Name=FTP - Tern" "Exec=ftptern" "Icon=ftptern" "Categories=Network;FileTransfer;")
    if(NOT expected IN_LIST lines)
        message(FATAL_ERROR "${entry} lacks the line '${expected}'")
    endif()
endforeach()
if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE result
                    OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT result EQUAL 0 OR NOT said STREQUAL "")
        message(FATAL_ERROR "desktop-file-validate: ${said}")
    endif()
else()
    message(STATUS "desktop-file-validate not found: the entry's lines were checked alone")
endif()

execute_process(
    COMMAND "${PYTHON}" -c "import sys, xml.etree.ElementTree as t
root = t.parse(sys.argv[1]).getroot()
sys.exit(0 if root.tag == '{http://www.w3.org/2000/svg}svg' and root.get('viewBox') else 1)"
            "${icon}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${icon} is no SVG with a viewBox")
endif()

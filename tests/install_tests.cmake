# The desktop entry, the file types and what `cmake --install` puts in place (cmake/Install.cmake).
# Needs the two programs built; skipped when desktop-file-utils or shared-mime-info is missing.
add_test(NAME install_test
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh
                 ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${CMAKE_COMMAND})
set_tests_properties(install_test PROPERTIES SKIP_RETURN_CODE 77)

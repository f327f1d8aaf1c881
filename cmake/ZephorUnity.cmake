# Unity builds (CMAKE_UNITY_BUILD, set by the ci, release and asan presets) compile a target's
# sources in batches of eight, each batch as one translation unit: the headers are read once per
# batch instead of once per file. A source that cannot share a translation unit with its
# neighbours is compiled on its own; it is listed here, relative to the checkout. That is a file
# with a helper in an anonymous namespace (or a static one) named like a helper of another file of
# the same target, a file-scope using-directive that makes a name ambiguous, or system headers whose
# macros break the headers of the files after it (X11). Renaming the helper is the better mend
# where the file is being changed anyway; then take it off the list.
set(ZEPHOR_UNITY_ALONE
  bench/qvwrun/expr/format_bench.cpp
  bench/qvwrun/expr/sort_bench.cpp
  qvwrun/data/values/compare.cpp
  qvwrun/expr/external.cpp
  qvwrun/expr/fn_report.cpp
  qvwrun/expr/functions.cpp
  qvwrun/expr/quick_test.cpp
  qvwrun/output/export/src/export_libraries.cpp
  qvwrun/run/src/main_frame.cpp
  tests/qvwrun/scan/totals_test.cpp
  tests/zephor/packages/detail_text_test.cpp
  tests/zephor/table/oracle_test.cpp
  tools/reportlib/library_writer.cpp
  zephor/events/event_pages.cpp
  zephor/packages/package_windows.cpp
  zephor/platform/gui/keyboard_state.cpp
)

# Marks the listed sources in every target that compiles them (a source's properties belong to the
# directory of the target, which may be another than the file's).
function(zephor_apply_unity_exclusions)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(targets "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND dirs ${sub})
    list(APPEND targets ${here})
  endwhile()
  set(found "")
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE absolute)
      cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
      if(relative IN_LIST ZEPHOR_UNITY_ALONE)
        set_source_files_properties(${absolute} DIRECTORY ${target_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        list(APPEND found ${relative})
      endif()
    endforeach()
  endforeach()
  foreach(file IN LISTS ZEPHOR_UNITY_ALONE)
    if(NOT file IN_LIST found)
      message(WARNING "cmake/ZephorUnity.cmake lists ${file}, which no target compiles")
    endif()
  endforeach()
endfunction()

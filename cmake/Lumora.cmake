# Build helpers shared by every folder.
#
# A library folder holds its sources and headers side by side; its floor folder (platform, sdk,
# app...) is on the include path, so callers write #include <CoreFoundation/CFString.h> or
# #include <RiradI/UICocoaViews/NSUIView.h>: an include line tells the room.

# Adds every child folder that has a CMakeLists.txt, in name order.
function(lumora_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# lumora_registers(<library>)
# For a static library that registers classes by name when the program starts (NS_REGISTER_CLASS
# and its kin: a static object in a file that nothing else may call, the class being made from a
# nib by name). From an archive the linker takes only the files something refers to, so every
# program, test and bundle that links the library, directly or through other libraries, takes all
# of its files. (A library naming itself as its own link item is dropped by CMake, hence a link
# option; the archive stays a link item too, which orders the build.) Such a library is never
# named whole a second time ($<LINK_LIBRARY:WHOLE_ARCHIVE,...>, lumora_plugin_host): the linker
# would take its files twice.
function(lumora_registers name)
  target_link_options(${name} INTERFACE "LINKER:--whole-archive,$<TARGET_FILE:${name}>,--no-whole-archive")
endfunction()

# lumora_floor(<variable>)
# The floor folder (platform, sdk, app...) that holds the current folder: the include root of
# every library in it, so an include line names the floor's room as it stands in the tree
# (<CoreFoundation/CFString.h> from platform/, <RiradI/UICocoaViews/...> from sdk/).
function(lumora_floor variable)
  file(RELATIVE_PATH relative "${Lumora_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" top "${relative}")
  set(${variable} "${Lumora_SOURCE_DIR}/${top}" PARENT_SCOPE)
endfunction()

# lumora_library(<name> [REGISTERS] [DEPS <public deps>...] [PRIVATE_DEPS <deps>...] [FOLDERS <folders>...])
# A static library of the .c/.cpp files directly in the current folder, or in the named
# folders of it (a library arranged by concern; callers include <Name/Folder/File.h>).
# REGISTERS: a library with classes registered by name (lumora_registers).
function(lumora_library name)
  cmake_parse_arguments(ARG "REGISTERS" "" "DEPS;PRIVATE_DEPS;FOLDERS" ${ARGN})
  set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.c")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${name} STATIC ${sources})
  lumora_floor(floor)
  target_include_directories(${name} PUBLIC "${floor}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_REGISTERS)
    lumora_registers(${name})
  endif()
endfunction()

# lumora_bundle(<Name> <KIND> SOURCES <files>... [DEPS <libs>...] [CARRIES <libs>...]
#               [OWN_COPY_OF <folders>...] [DEFINITIONS <defs>...] [INCLUDES <folders>...]
#               [EXPORTS <version script>] [INFO_PLIST <template>] [RESOURCES <files>...]
#               [PATH_VARIABLE <var>] [DOMAIN System|Local] [SUBTYPE <code>] [MANUFACTURER <code>])
# Every bundle of the build tree: a module (or, for a helper, a program) in the folder its kind
# fixes, with the Info.plist its loader reads. The kind fixes the folder, the Info.plist, the
# target's name (the one the tests and benchmarks depend on) and what the module shows:
#   FRAMEWORK    <Library>/Frameworks/<Name>.framework/Contents/Linux/<Name>, target
#                <Name>_framework, in the system (DOMAIN System, the default) or local Library
#                folder. A framework code opens by name at run time; it forwards into the
#                loading program, so its own symbols are hidden (visibility) and nothing is
#                carried. Info.plist: cmake/Framework.Info.plist.in ('FMWK').
#   COMPONENT    Lumora.app/Contents/PlugIns/<Name>.component/Contents/Linux/<Name>, target
#                <Name>Component: a video digitizer that any program using the QuickTime layer
#                registers and opens through the Component Manager. It carries the digitizer
#                framework (VDig, first) and the foundation library (CoreX, last) around the
#                archives named in CARRIES, compiles against the platform, sdk, components and
#                Qt Core headers and leaves all of those symbols to the host; the entry point
#                QVDIG_DATA_ComponentDispatch lives in VDig's archive (nothing in the module
#                calls it, so the linker is told to take it) and is all it exports
#                (components/Component.exports). Info.plist: components/Info.plist.in (its
#                "QTComponents" record, SUBTYPE and MANUFACTURER); Resources/Component.plist of
#                the component's folder (its registration record and string lists) is copied.
#   EFFECT_PACK  Lumora.app/Contents/PlugIns/<Name>.qfxbundle/Contents/Linux/<Name>, target
#                <Name>_qfxbundle: the application dlopens it and looks up one entry point, so
#                everything else is hidden (visibility); it links its libraries as usual.
#                Info.plist: effectpacks/QFXBundle/Info.plist.in ('BNDL', principal class).
#   PLUGIN       Lumora.app/Contents/PlugIns/<Name>.plugin/Contents/Linux/<Name>, target <Name>:
#                a plug-in that other programs load too (the image unit). Like a component it
#                carries archives and leaves the platform layers to the host, so its exports
#                are a version script (EXPORTS); INFO_PLIST is its own.
#   HELPER       Lumora.app/Contents/Helpers/<Name>, target <Name>: a program the application
#                runs; it links what it shares with the application as libraries (DEPS). No
#                Info.plist: a helper is a bare tool.
# SOURCES: the bundle's own sources. DEPS: libraries linked as usual, with their dependencies.
# CARRIES: libraries whose archives the module holds without their dependencies (those bind to
# the host program's, which calls lumora_plugin_host), several linked as a group. OWN_COPY_OF: source
# folders compiled into the module, so that it holds a copy of its own of a library the host
# has too; DEFINITIONS (for the whole module) name that copy apart (the image unit's
# frame-sharing client). INCLUDES: private include folders. RESOURCES: files copied into
# Contents/Resources. PATH_VARIABLE: a cache variable set to the bundle's path, for the tests
# and benchmarks that load it.
function(lumora_bundle name kind)
  cmake_parse_arguments(ARG "" "DOMAIN;EXPORTS;INFO_PLIST;PATH_VARIABLE;SUBTYPE;MANUFACTURER"
    "SOURCES;DEPS;CARRIES;OWN_COPY_OF;DEFINITIONS;INCLUDES;RESOURCES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lumora_bundle(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(includes ${ARG_INCLUDES})
  set(carries ${ARG_CARRIES})
  set(resources ${ARG_RESOURCES})
  set(exports "${ARG_EXPORTS}")
  set(plist "${ARG_INFO_PLIST}")
  set(hidden FALSE)
  set(BUNDLE_NAME "${name}")
  if(kind STREQUAL "FRAMEWORK")
    if(NOT ARG_DOMAIN OR ARG_DOMAIN STREQUAL "System")
      set(bundle "${LUMORA_SYSTEM_LIBRARY}/Frameworks/${name}.framework")
    elseif(ARG_DOMAIN STREQUAL "Local")
      set(bundle "${LUMORA_LOCAL_LIBRARY}/Frameworks/${name}.framework")
    else()
      message(FATAL_ERROR "lumora_bundle(${name}): DOMAIN is System or Local, not ${ARG_DOMAIN}")
    endif()
    set(target "${name}_framework")
    lumora_floor(floor)
    list(PREPEND includes "${floor}")
    set(plist "${Lumora_SOURCE_DIR}/cmake/Framework.Info.plist.in")
    set(hidden TRUE)
  elseif(kind STREQUAL "COMPONENT")
    if(NOT ARG_SUBTYPE OR NOT ARG_MANUFACTURER)
      message(FATAL_ERROR "lumora_bundle(${name} COMPONENT): SUBTYPE and MANUFACTURER are needed")
    endif()
    set(bundle "${LUMORA_BUNDLE_ROOT}/Lumora.app/Contents/PlugIns/${name}.component")
    set(target "${name}Component")
    list(PREPEND includes "${Lumora_SOURCE_DIR}/platform" "${Lumora_SOURCE_DIR}/sdk" "${Lumora_SOURCE_DIR}/components")
    set(carries VDig ${carries} CoreX)
    set(exports "${Lumora_SOURCE_DIR}/components/Component.exports")
    set(plist "${Lumora_SOURCE_DIR}/components/Info.plist.in")
    list(PREPEND resources Resources/Component.plist)
    set(COMPONENT_NAME "${name}")
    set(COMPONENT_SUBTYPE "${ARG_SUBTYPE}")
    set(COMPONENT_MANUFACTURER "${ARG_MANUFACTURER}")
  elseif(kind STREQUAL "EFFECT_PACK")
    set(bundle "${LUMORA_BUNDLE_ROOT}/Lumora.app/Contents/PlugIns/${name}.qfxbundle")
    set(target "${name}_qfxbundle")
    set(plist "${Lumora_SOURCE_DIR}/effectpacks/QFXBundle/Info.plist.in")
    set(hidden TRUE)
    set(PACK "${name}")
  elseif(kind STREQUAL "PLUGIN")
    if(NOT plist OR NOT exports)
      message(FATAL_ERROR "lumora_bundle(${name} PLUGIN): INFO_PLIST and EXPORTS are needed")
    endif()
    set(bundle "${LUMORA_BUNDLE_ROOT}/Lumora.app/Contents/PlugIns/${name}.plugin")
    set(target "${name}")
  elseif(kind STREQUAL "HELPER")
    set(bundle "${LUMORA_BUNDLE_ROOT}/Lumora.app/Contents/Helpers")
    set(target "${name}")
  else()
    message(FATAL_ERROR "lumora_bundle(${name}): the kind is FRAMEWORK, COMPONENT, EFFECT_PACK, PLUGIN or HELPER, not ${kind}")
  endif()

  set(sources ${ARG_SOURCES})
  foreach(folder IN LISTS ARG_OWN_COPY_OF)
    file(GLOB copy CONFIGURE_DEPENDS "${folder}/*.cpp")
    list(APPEND sources ${copy})
  endforeach()
  if(kind STREQUAL "HELPER")
    add_executable(${target} ${sources})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${bundle}")
  else()
    add_library(${target} MODULE ${sources})
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME "${name}" PREFIX "" SUFFIX ""
      LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/Linux")
  endif()
  if(includes)
    target_include_directories(${target} PRIVATE ${includes})
  endif()
  if(kind STREQUAL "COMPONENT")
    # The framework's headers use Qt Core's; its library is the host's.
    find_package(Qt6 REQUIRED COMPONENTS Core)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_DEFINITIONS>)
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  endif()
  if(carries)
    set(archives)
    foreach(lib IN LISTS carries)
      add_dependencies(${target} ${lib})
      list(APPEND archives "$<TARGET_FILE:${lib}>")
    endforeach()
    list(LENGTH archives count)
    if(count GREATER 1)
      # Archives that call into one another, in any order.
      target_link_libraries(${target} PRIVATE "-Wl,--start-group" ${archives} "-Wl,--end-group")
    else()
      target_link_libraries(${target} PRIVATE ${archives})
    endif()
  endif()
  if(kind STREQUAL "COMPONENT")
    target_link_options(${target} PRIVATE "LINKER:--undefined=QVDIG_DATA_ComponentDispatch")
  endif()
  if(exports)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}")
    set_target_properties(${target} PROPERTIES LINK_DEPENDS "${exports}")
  endif()
  if(hidden)
    set_target_properties(${target} PROPERTIES
      C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  if(plist)
    configure_file("${plist}" "${bundle}/Contents/Info.plist" @ONLY)
  endif()
  foreach(resource IN LISTS resources)
    get_filename_component(file "${resource}" NAME)
    configure_file("${resource}" "${bundle}/Contents/Resources/${file}" COPYONLY)
  endforeach()
  if(ARG_PATH_VARIABLE)
    set(${ARG_PATH_VARIABLE} "${bundle}" CACHE INTERNAL "The ${name} bundle")
  endif()
endfunction()

# lumora_test(<name> [DEPS <deps>...] [LABELS <labels>...] [ALONE <regex>])
# A GoogleTest program of the .cpp files directly in the current folder. Every test runs
# with HOME and the XDG folders in a fresh temporary folder (tests/support/TestMain.cpp)
# and with the build tree's system and local Library folders. A window-test program (label
# gui) runs, and lists its tests, on an X server of its own (LUMORA_GUI_TEST_LAUNCHER). Tests
# whose names match ALONE run with no other test beside them (RUN_SERIAL): those that count
# frames or ticks in real time, which the load of tests running in parallel would starve, and
# those that send to ports the sockets of tests beside them may hold.
function(lumora_test name)
  cmake_parse_arguments(ARG "" "ALONE" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE lumora_test_main ${ARG_DEPS})
  if("gui" IN_LIST ARG_LABELS)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${LUMORA_GUI_TEST_LAUNCHER}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT 300)
  # gtest_discover_tests flattens list values of its PROPERTIES (a second label or a second
  # variable would become a property name), so the labels and the environment are set by a
  # file that ctest includes after the discovered tests.
  set(labels unit ${ARG_LABELS})
  set(environment "LUMORA_SYSTEM_LIBRARY=${LUMORA_SYSTEM_LIBRARY};LUMORA_LOCAL_LIBRARY=${LUMORA_LOCAL_LIBRARY};LUMORA_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}")
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake" CONTENT [=[
if(@name@_TESTS)
  set_tests_properties(${@name@_TESTS} PROPERTIES LABELS "@labels@" ENVIRONMENT "@environment@")
endif()
]=] @ONLY)
  if(ARG_ALONE)
    file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}_alone.cmake" CONTENT [=[
foreach(test IN LISTS @name@_TESTS)
  if(test MATCHES "@ARG_ALONE@")
    set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
]=] @ONLY)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${name}_alone.cmake")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
endfunction()

# lumora_benchmark(<name> SOURCES <files>... [DEPS <deps>...])
function(lumora_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark_main ${ARG_DEPS})
endfunction()

# lumora_fuzz_target(<name> [DEPS <deps>...])
# fuzz/<name>.cpp defines LLVMFuzzerTestOneInput. In the fuzz build (LUMORA_FUZZ, clang) it
# becomes the libFuzzer program fuzz_<name>. In a build with tests it becomes
# replay_<name>, registered as the CTest test fuzz.<name>: it feeds the target every saved
# input of fuzz/corpus/<name>/ (inputs that once failed) and fuzz/seeds/<name>/.
function(lumora_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(LUMORA_FUZZ)
    add_executable(fuzz_${name} ${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE lumora_fuzz_support ${ARG_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
  if(LUMORA_BUILD_TESTS)
    add_executable(replay_${name} ${name}.cpp ReplayMain.cpp)
    target_link_libraries(replay_${name} PRIVATE lumora_fuzz_support ${ARG_DEPS})
    add_test(NAME fuzz.${name}
             COMMAND replay_${name} "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}" "${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name}")
    set_tests_properties(fuzz.${name} PROPERTIES
      LABELS "fuzz" TIMEOUT 120
      ENVIRONMENT "LUMORA_SYSTEM_LIBRARY=${LUMORA_SYSTEM_LIBRARY};LUMORA_LOCAL_LIBRARY=${LUMORA_LOCAL_LIBRARY}")
  endif()
endfunction()

# lumora_plugin_host(<target>)
# A program that loads plug-ins built against the platform layers (image units, digitizer
# components): a plug-in links no copy of the layers and binds to the program's, so that a
# process has one Core Image registry, one Component Manager, one set of capture devices and
# one Mach port table. The program exports its symbols and holds every object of the layers a
# plug-in may call, whether or not it calls them itself.
function(lumora_plugin_host target)
  set(layers CoreFoundation Carbon asl dispatch Mach IOSurface Security CoreGraphics ImageIO CoreVideo CoreMedia
    OpenGL CoreImage Foundation QuickTime QTKit libkern)
  set(archives)
  foreach(layer IN LISTS layers)
    list(APPEND archives "$<TARGET_FILE:${layer}>")
  endforeach()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE ${layers})
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
endfunction()

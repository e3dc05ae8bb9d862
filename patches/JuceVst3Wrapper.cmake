# The VST3 plug-in is built from a patched copy of JUCE's VST3 wrapper (see juce_VST3_Wrapper.patch for why).
# The copy is made and patched at configure time; a patch that no longer applies stops the configure rather than
# letting the unpatched wrapper into the plug-in.

find_program(BEXIL_PATCH_TOOL patch REQUIRED)

set(bexil_client_target juce_audio_plugin_client_VST3)
get_target_property(bexil_client_sources ${bexil_client_target} INTERFACE_SOURCES)
set(bexil_client_unity ${bexil_client_sources})
list(FILTER bexil_client_unity INCLUDE REGEX "/juce_audio_plugin_client/juce_audio_plugin_client_VST3\\.cpp$")
list(LENGTH bexil_client_unity bexil_client_unity_count)
if(NOT bexil_client_unity_count EQUAL 1)
    message(FATAL_ERROR "JUCE's VST3 client target no longer lists juce_audio_plugin_client_VST3.cpp once; "
        "the patched wrapper in patches/ needs updating for this JUCE")
endif()

get_filename_component(bexil_client_module ${bexil_client_unity} DIRECTORY)
set(bexil_wrapper_original ${bexil_client_module}/VST3/juce_VST3_Wrapper.cpp)
set(bexil_wrapper_patch ${CMAKE_CURRENT_LIST_DIR}/juce_VST3_Wrapper.patch)
set(bexil_wrapper_dir ${CMAKE_BINARY_DIR}/juce_vst3_wrapper)
set(bexil_wrapper_copy ${bexil_wrapper_dir}/juce_VST3_Wrapper.cpp)
set(bexil_wrapper_staged ${bexil_wrapper_dir}/staged/juce_VST3_Wrapper.cpp)

file(REMOVE_RECURSE ${bexil_wrapper_dir}/staged)
file(MAKE_DIRECTORY ${bexil_wrapper_dir}/staged)
file(COPY_FILE ${bexil_wrapper_original} ${bexil_wrapper_staged})
# No fuzz: the hunk applies only where its context is unchanged, possibly moved.
execute_process(
    COMMAND ${BEXIL_PATCH_TOOL} --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
        --input=${bexil_wrapper_patch} ${bexil_wrapper_staged}
    RESULT_VARIABLE bexil_patch_result
    OUTPUT_VARIABLE bexil_patch_output
    ERROR_VARIABLE bexil_patch_output)
if(NOT bexil_patch_result EQUAL 0)
    file(REMOVE_RECURSE ${bexil_wrapper_dir})
    message(FATAL_ERROR "patches/juce_VST3_Wrapper.patch does not apply to ${bexil_wrapper_original}:\n"
        "${bexil_patch_output}")
endif()
# Rewritten only when its contents change, so a reconfigure does not rebuild the wrapper.
file(COPY_FILE ${bexil_wrapper_staged} ${bexil_wrapper_copy} ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bexil_wrapper_patch} ${bexil_wrapper_original})

# The copy compiles in place of the module's one-line unity file; its "../utility/..." includes still find JUCE's
# own headers through the quote search path.
list(FIND bexil_client_sources ${bexil_client_unity} bexil_client_unity_index)
list(REMOVE_AT bexil_client_sources ${bexil_client_unity_index})
list(INSERT bexil_client_sources ${bexil_client_unity_index} ${bexil_wrapper_copy})
set_property(TARGET ${bexil_client_target} PROPERTY INTERFACE_SOURCES ${bexil_client_sources})
set_source_files_properties(${bexil_wrapper_copy} PROPERTIES COMPILE_OPTIONS "-iquote;${bexil_client_module}/VST3")

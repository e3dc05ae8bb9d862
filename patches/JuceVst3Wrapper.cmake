# The VST3 plug-in is built from patched copies of JUCE's VST3 wrapper and of the message thread it starts on Linux
# (see the .patch files for why). The copies are made and patched at configure time; a patch that no longer applies
# stops the configure rather than letting the unpatched file into the plug-in.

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
set(bexil_wrapper_dir ${CMAKE_BINARY_DIR}/juce_vst3_wrapper)
set(bexil_patches_dir ${CMAKE_CURRENT_LIST_DIR})
file(REMOVE_RECURSE ${bexil_wrapper_dir}/staged)

# Copies <relative> (a path inside the module) to the same path under ${bexil_wrapper_dir}, with <patch> applied.
function(bexil_patched_copy relative patch)
    set(original ${bexil_client_module}/${relative})
    set(staged ${bexil_wrapper_dir}/staged/${relative})
    set(copy ${bexil_wrapper_dir}/${relative})
    get_filename_component(staged_dir ${staged} DIRECTORY)
    get_filename_component(copy_dir ${copy} DIRECTORY)
    file(MAKE_DIRECTORY ${staged_dir} ${copy_dir})
    file(COPY_FILE ${original} ${staged})
    # No fuzz: the hunk applies only where its context is unchanged, possibly moved.
    execute_process(
        COMMAND ${BEXIL_PATCH_TOOL} --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
            --input=${bexil_patches_dir}/${patch} ${staged}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        file(REMOVE_RECURSE ${bexil_wrapper_dir})
        message(FATAL_ERROR "patches/${patch} does not apply to ${original}:\n${output}")
    endif()
    # Rewritten only when its contents change, so a reconfigure does not rebuild the wrapper.
    file(COPY_FILE ${staged} ${copy} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bexil_patches_dir}/${patch} ${original})
endfunction()

bexil_patched_copy(VST3/juce_VST3_Wrapper.cpp juce_VST3_Wrapper.patch)
bexil_patched_copy(utility/juce_LinuxMessageThread.h juce_LinuxMessageThread.patch)
set(bexil_wrapper_copy ${bexil_wrapper_dir}/VST3/juce_VST3_Wrapper.cpp)

# The wrapper's copy compiles in place of the module's one-line unity file. Its "../utility/..." includes look beside
# it first, where the patched message thread is; the rest still find JUCE's own headers through the quote search
# path.
list(FIND bexil_client_sources ${bexil_client_unity} bexil_client_unity_index)
list(REMOVE_AT bexil_client_sources ${bexil_client_unity_index})
list(INSERT bexil_client_sources ${bexil_client_unity_index} ${bexil_wrapper_copy})
set_property(TARGET ${bexil_client_target} PROPERTY INTERFACE_SOURCES ${bexil_client_sources})
set_source_files_properties(${bexil_wrapper_copy} PROPERTIES COMPILE_OPTIONS "-iquote;${bexil_client_module}/VST3")

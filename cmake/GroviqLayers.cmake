# Gives `target` an include root that holds only `folder`, linked under the name `name`: a source then
# includes "name/x.h" of its own target and of the targets it links, and nothing else of the source tree, so
# an include across the layers fails the build.
function(groviq_include_root target folder name)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()

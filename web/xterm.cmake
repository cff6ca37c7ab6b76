# Writes xterm's module for the site from npm's, changed so that it
# works under the site's policy (politica.txt), which allows no inline
# style: where xterm makes a <style> element, it gets one of
# xterm_hojas.js's, whose text goes to a style sheet made by script;
# where it adds to an element's style attribute (24-bit colours, and a
# colour changed for contrast), it sets the style's declarations
# instead, as it does everywhere else.  Each change is made where npm's
# module has it, and the build stops if that is not just where it was:
# another xterm is to be looked at again.  npm's source map is left
# out, as it no longer fits.
#
#     cmake -DMODULO=xterm.mjs -DHOJAS=xterm_hojas.js -DSALIDA=xterm.js
#           -P xterm.cmake

# Replaces the matches of patron in texto with nuevo, or stops the
# build unless there are as many as veces.  A pattern must not match a
# ";", for it would count twice, as CMake's lists go.
function(cambiar variable patron nuevo veces)
    string(REGEX MATCHALL "${patron}" hallados "${${variable}}")
    list(LENGTH hallados n)
    if(NOT n EQUAL veces)
        message(FATAL_ERROR "${MODULO}: ${n} matches of ${patron}, not ${veces}")
    endif()
    string(REGEX REPLACE "${patron}" "${nuevo}" texto "${${variable}}")
    set(${variable} "${texto}" PARENT_SCOPE)
endfunction()

file(READ "${MODULO}" modulo)
file(READ "${HOJAS}" hojas)
cambiar(modulo [=[([A-Za-z_$][A-Za-z0-9_$]*(\.[A-Za-z_$][A-Za-z0-9_$]*)*)\.createElement\("style"\)]=]
    [=[programasHojaDeEstilo(\1)]=] 3)
cambiar(modulo [=[([a-z])\.setAttribute\("style",(`\${[a-z]\.getAttribute\("style"\)[|][|]""})]=]
    [=[\1.style.cssText+=(`]=] 1)
cambiar(modulo "\n//# sourceMappingURL=[^\n]*\n?$" "\n" 1)
file(WRITE "${SALIDA}" "${modulo}${hojas}")

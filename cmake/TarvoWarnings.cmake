# Every library and executable of ours links tarvo_warnings.
add_library(tarvo_warnings INTERFACE)
target_compile_options(tarvo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual)
if(TARVO_WERROR)
    target_compile_options(tarvo_warnings INTERFACE -Werror)
endif()
if(TARVO_SANITIZE)
    target_compile_options(tarvo_warnings INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(tarvo_warnings INTERFACE -fsanitize=address,undefined)
endif()
# Hardened as Debian builds its own packages (dpkg-buildflags' defaults):
# checked string and memory calls, stack guards, format checks and a
# read-only relocation table. The sanitizer and fuzzing builds leave these
# out, since fortified calls bypass the sanitizers' own checks; so does a
# build without optimisation (Debug, or no build type), where the checks
# cannot work.
if(NOT TARVO_SANITIZE AND NOT TARVO_FUZZ)
    target_compile_definitions(tarvo_warnings INTERFACE
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    target_compile_options(tarvo_warnings INTERFACE
        -fstack-protector-strong -Wformat -Werror=format-security)
    target_link_options(tarvo_warnings INTERFACE -Wl,-z,relro)
endif()

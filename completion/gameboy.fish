# fish completion for gameboy: ROM images (names ending in .gb) and directories to descend
# into, for the first argument only.
function __gameboy_roms
    # Each path comes as "path<tab>description"; a directory's ends in a slash.
    for path in (__fish_complete_path (commandline -ct))
        if string match -q -r -- '(/|\.gb)\t' $path
            printf '%s\n' $path
        end
    end
end
complete -c gameboy --no-files
complete -c gameboy -n __fish_is_first_arg -a '(__gameboy_roms)'

# fish completion for orvex, the VantreOS system manager.
#
# The first word after "orvex" is the command; options are taken anywhere
# after it, and "backup" takes a subcommand as its second word and, after
# "add", a file as its third.

# True when the word being completed is word number $argv[1] after "orvex"
# and, with further arguments, the command word is one of them.
function __orvex_at
    set -l typed (commandline -opc)
    test (count $typed) -eq $argv[1]; or return 1
    test (count $argv) -eq 1; and return 0
    contains -- $typed[2] $argv[2..-1]
end

# True after the command word $argv[1], at any position.
function __orvex_after
    set -l typed (commandline -opc)
    test (count $typed) -ge 2; and test $typed[2] = $argv[1]
end

# True when the subcommand word is "add".
function __orvex_adding
    set -l typed (commandline -opc)
    test "$typed[3]" = add
end

complete -c orvex -f

complete -c orvex -n '__orvex_at 1' -a help -d 'Print the help text'
complete -c orvex -n '__orvex_at 1' -a about -d 'About VantreOS Manager'
complete -c orvex -n '__orvex_at 1' -a shell -d 'Open a new system shell'
complete -c orvex -n '__orvex_at 1' -a login -d 'Log in to your Vantre ID'
complete -c orvex -n '__orvex_at 1' -a lock -d 'Lock apt package updates for userspace'
complete -c orvex -n '__orvex_at 1' -a unlock -d 'Unlock apt package updates for userspace'
complete -c orvex -n '__orvex_at 1' -a mount -d 'Bind /dev, /sys and /proc to /system'
complete -c orvex -n '__orvex_at 1' -a umount -d 'Unmount the bindings in /system'
complete -c orvex -n '__orvex_at 1' -a remount -d 'Remount the system partition'
complete -c orvex -n '__orvex_at 1' -a update -d 'Update the system partition'
complete -c orvex -n '__orvex_at 1' -a reboot -d 'Reboot the system'
complete -c orvex -n '__orvex_at 1' -a backup -d 'VantreOS backup management'

# A request for help is taken after every command word.
function __orvex_after_command
    test (count (commandline -opc)) -ge 2
end
complete -c orvex -n __orvex_after_command -s h -l help -d 'Print the help text'

complete -c orvex -n '__orvex_after remount' -o ro -l readonly -d 'Remount read-only'
complete -c orvex -n '__orvex_after remount' -o rw -l readwrite -d 'Remount read-write'
complete -c orvex -n '__orvex_after update' -s y -l yes -d 'Accept package updates without asking'
complete -c orvex -n '__orvex_after reboot' -o fw -l firmware -d 'Reboot into the firmware settings'

complete -c orvex -n '__orvex_at 2 backup' -a restore -d 'Restore a previously created backup'
complete -c orvex -n '__orvex_at 2 backup' -a upload -d 'Create a new backup and upload it'
complete -c orvex -n '__orvex_at 2 backup' -a add -d 'Add new files to the backup'
complete -c orvex -n '__orvex_at 2 backup' -a remove -d 'Remove files from the backup'
complete -c orvex -n '__orvex_at 2 backup' -a list -d 'Show backups and files'
complete -c orvex -n '__orvex_at 2 backup' -a status -d 'Show the usage of your cloud data'

# The file to upload. A word without a colon completes as fish completes any file name (-F:
# escapes, quotes, "~", "$VAR" and a "*" in a name as for every other command). In a word with
# a colon the whole word is the path (with -F fish would take the part before the colon for a
# prefix and write it twice), its escapes and quotes taken off as the shell takes them off (-ot),
# so that "x\ y:" or "'x y:" is the path "x y:".
complete -c orvex -n '__orvex_at 3 backup; and __orvex_adding; and not __orvex_word_has_colon' -F
complete -c orvex -n '__orvex_at 3 backup; and __orvex_adding; and __orvex_word_has_colon' -a '(__orvex_upload_paths)'

function __orvex_word_has_colon  # or an equals sign, which -F splits at likewise
    string match -qr -- '[:=]' (commandline -ct)
end

# The files whose path starts with the word, escapes and quotes taken off; a leading "~" or
# "~user" (unquoted when typed) is the home it names, and the completions keep it as typed.
function __orvex_upload_paths
    set -l path (commandline -ot)
    set -l tilde (string match -r -- '^~[^/]*' (commandline -ct))
    set -l home
    if test "$tilde" = '~'
        set home $HOME
    else if string match -qr -- '^~[A-Za-z0-9._][A-Za-z0-9._-]*$' "$tilde"
        set home (getent passwd (string sub -s 2 -- $tilde) | string split -f 6 :)
    end
    if test -z "$home"
        __fish_complete_path "$path"
        return
    end
    set -l rest (string sub -s (math (string length -- $tilde) + 1) -- $path)
    for completion in (__fish_complete_path "$home$rest")
        echo $tilde(string sub -s (math (string length -- $home) + 1) -- $completion)
    end
end

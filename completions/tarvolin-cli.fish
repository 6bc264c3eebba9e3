# fish completion for tarvolin-cli: subcommands, each subcommand's options,
# method names after --method, file and folder names where the command takes
# them, block devices under /dev for `device`, nothing after numbers.

set -l subcommands methods shred drives wipe-free slack device regkey
set -l overwriting shred wipe-free slack device

function __tarvolin_cli_devices
    # Every entry under /dev, with the path a user types.
    for entry in /dev/*
        echo $entry
    end
end

function __tarvolin_cli_methods
    printf '%s\t%s\n' zeros 'zero bytes, --passes times' \
        ones 'bytes with every bit set, --passes times' \
        random 'pseudorandom data, --passes times (the default)' \
        rcmp 'RCMP (DSX), 3 passes' \
        dod-e 'US DoD 5220.22-M (E), 3 passes' \
        dod-ece 'US DoD 5220.22-M (ECE), 7 passes' \
        gutmann 'Gutmann, 35 passes'
end

complete -c tarvolin-cli -f

# The program itself.
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -s h -l help -d 'Print the help and exit'
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -l version -d 'Print the version and exit'
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -a methods -d 'List the overwrite methods with their passes'
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -a shred -d 'Overwrite and delete files and folders'
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -a drives -d 'List the fixed drives with their space'
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -a wipe-free -d 'Overwrite the free space of file systems'
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -a slack -d 'Overwrite the slack after the end of files'
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -a device -d 'Overwrite a whole block device'
complete -c tarvolin-cli -n "not __fish_seen_subcommand_from $subcommands" -a regkey -d 'Destroy registry keys (Windows only)'

# Options of every subcommand.
complete -c tarvolin-cli -n "__fish_seen_subcommand_from $subcommands" -s h -l help -d 'Print the help of the subcommand and exit'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from $overwriting" -s m -l method -x -a '(__tarvolin_cli_methods)' -d 'Overwrite method (default random)'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from $overwriting" -s n -l passes -x -d 'Passes of zeros, ones or random, 1 to 1000000'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from $overwriting" -s q -l quiet -d 'No progress bar'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred wipe-free device" -l verify -x -a 'last all off' -d 'Read back and compare what the last or every pass wrote'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from $overwriting" -l report -r -F -d 'Write a report of the run to FILE as JSON'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from $overwriting" -l certificate -r -F -d 'Write a certificate of the run to FILE as PDF'

# shred PATH...
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -F
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -s k -l keep -d 'Overwrite only: keep the files'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred device" -l segment -x -d 'Overwrite only LENGTH bytes from byte OFFSET (OFFSET:LENGTH)'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -l buffer-size -x -d 'Bytes written at a time, 1 to 1G'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -l hard-links -d 'Overwrite a file that has other names (hard links) too'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -s x -l one-file-system -d 'Leave other file systems below a folder alone (the default)'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -l cross-mounts -d 'Enter file systems mounted below a folder, as rm -r does'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -l names -d 'Also wear away old names in folders and the journal'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -l no-names -d 'Leave old folder entries and the journal alone'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -l external-file -x -a '(__fish_complete_command)' -d 'Hand each file to this command'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -l external-dir -x -a '(__fish_complete_command)' -d 'Hand each folder to this command'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from shred" -l files-then-dirs -d 'Hand files one by one, then the folders, to the external commands'

# wipe-free MOUNT...
complete -c tarvolin-cli -n "__fish_seen_subcommand_from wipe-free" -l metadata -d 'Also overwrite unused file records and the journal'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from wipe-free" -l no-metadata -d 'Overwrite only the free space'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from wipe-free" -x -a '(__fish_complete_directories)'

# slack FILE... | --drive FOLDER
complete -c tarvolin-cli -n "__fish_seen_subcommand_from slack" -F
complete -c tarvolin-cli -n "__fish_seen_subcommand_from slack" -l drive -x -a '(__fish_complete_directories)' -d 'Treat every file in this folder and below it'

# device DEVICE
complete -c tarvolin-cli -n "__fish_seen_subcommand_from device" -x -a '(__tarvolin_cli_devices)'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from device" -l discard -d 'Discard every block after the overwrite'
complete -c tarvolin-cli -n "__fish_seen_subcommand_from device" -s y -l yes -d 'Do not ask for confirmation'

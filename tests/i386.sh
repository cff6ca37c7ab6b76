#!/bin/sh
# Runs a command whose 32-bit x86 programs this kernel cannot run
# itself, such as Debian's 32-bit Wine:
#
#     tests/i386.sh COMMAND [ARG...]
#
# The command runs in a user and mount namespace of its own, with a
# binfmt_misc of its own that hands every i386 ELF file to
# qemu-i386-static.  Only the command and what it starts see that
# registration; the machine's own binfmt_misc is left as it was.  Needs
# Linux 6.7 or later (binfmt_misc per user namespace), user namespaces,
# and Debian's qemu-user-static.
set -eu

qemu=/usr/bin/qemu-i386-static

if [ "${1-}" != --registrado ]; then
	# Root in the new namespace may mount there; outside it is who it
	# was.  If whoever runs us is killed, the command goes with it.
	exec unshare --user --map-root-user --mount --fork --kill-child \
	    "$0" --registrado "$@"
fi
shift

# The ELF header of an i386 executable or shared object, under its mask.
# The flag F opens qemu now, so that it serves whatever a process later
# sees at its path.
cabecera='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mascara='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
printf '%s' ":i386:M::$cabecera:$mascara:$qemu:F" \
    >/proc/sys/fs/binfmt_misc/register
exec "$@"

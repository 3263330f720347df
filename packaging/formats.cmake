# The formats of the package step, each a part of its own (packaging/FORMAT.cmake), with the
# program that it needs and the Debian package that has it. Read at configure time and by the
# package step itself.
set(gameboy_formats deb rpm tar)
set(gameboy_format_deb dpkg-deb dpkg)
set(gameboy_format_rpm rpmbuild rpm)
set(gameboy_format_tar tar tar)

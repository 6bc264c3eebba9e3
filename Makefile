# Tarvolin: the two commands of the README, plus the ones developers use.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build three ways, run every test,
#               then cross-build for Windows and run its tests under Wine
#   make test-win  only the Windows part: MinGW-w64 build in build-win, its
#               tests (ctest label wine) in a throw-away Wine prefix
#   make qt-win    the static Qt for MinGW-w64 that tarvolin.exe needs, built
#               once from Debian's qtbase source into /var/cache/tarvolin
#   make win-app   tarvolin.exe (and tarvolin-cli.exe) in build-win-qt
#   make test-win-gui  the desktop program's tests (gui, app) on Windows under
#               Wine; `make test` runs them when `make qt-win` was done
#   make installer  the Windows installer build-win-qt/tarvolin-<version>.msi (wixl)
#   make test-installer  installs it in a fresh Wine prefix, checks, uninstalls;
#               `make test` runs it when `make qt-win` was done
#   make bench  install the tools we compare with, build for speed, run bench/run.sh
#               (ratios printed and appended to bench/results.csv)
#   make fuzz   build the libFuzzer targets with clang and run each for
#               FUZZ_SECONDS (default 60); new inputs go to build-fuzz/corpus,
#               inputs that break a property to build-fuzz/crashes
#   make package      the Debian package of both programs, build-package/tarvolin_<version>_<arch>.deb
#   make package-cli  the command-line tool alone, without Qt,
#                     build-package-cli/tarvolin-cli_<version>_<arch>.deb
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

APT_PACKAGES := cmake g++ make pkg-config git ca-certificates \
    libgtest-dev libgmock-dev libcli11-dev libmount-dev nlohmann-json3-dev \
    qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core \
    clang-format e2fsprogs dosfstools fusefat exfat-fuse exfatprogs ntfs-3g fuse3 \
    mount util-linux coreutils secure-delete procps time btrfs-progs libcairo2-dev poppler-utils \
    desktop-file-utils appstream libxml2-utils \
    man-db groff-base bash-completion zsh dpkg-dev lintian

# The Windows build: Debian's MinGW-w64 cross compiler, GoogleTest's sources
# to build with it, CLI11's headers, and Wine to run the programs. Wine runs
# console programs without a display.
WIN_PACKAGES := cmake make pkg-config g++-mingw-w64-x86-64 googletest libcli11-dev nlohmann-json3-dev wine wine64

# The desktop program for Windows needs Qt built for MinGW-w64, which Debian
# does not ship: cmake/build-qt-win.sh builds it from Debian's qtbase source
# (apt-get source, which needs dpkg-dev) with the host's Qt tools, once, into
# a folder of /var/cache/tarvolin named after its version and options.
QT_WIN_PACKAGES := cmake ninja-build dpkg-dev perl g++-mingw-w64-x86-64 qt6-base-dev qt6-base-dev-tools
QT_WIN_DIR = $(shell cmake/build-qt-win.sh --print-dir)
space := $(subst ,, )
# The Windows installer (make installer): wixl builds the MSI, rsvg-convert and
# icotool make its icon from the program's SVG, msiinfo reads it back for the
# test, which installs it under Wine.
INSTALLER_PACKAGES := wixl librsvg2-bin icoutils msitools
# Qt's offscreen platform draws the windows without a display, as for Linux;
# one check opens the real window on a virtual display (Xvfb), reads its size
# (xwininfo) and keeps a picture of it (xwd, netpbm).
WIN_WINDOW_PACKAGES := xvfb x11-utils x11-apps netpbm
WIN_GUI_PACKAGES := $(sort $(WIN_PACKAGES) $(QT_WIN_PACKAGES) $(INSTALLER_PACKAGES) $(WIN_WINDOW_PACKAGES))

# Only `make fuzz` needs clang and its sanitizer runtimes (libFuzzer,
# LeakSanitizer); it installs them itself, so `make test` never pays for them.
FUZZ_PACKAGES := cmake make pkg-config g++ clang libclang-rt-14-dev libcli11-dev libmount-dev nlohmann-json3-dev
FUZZ_TARGETS := ExternalCommand Segment
FUZZ_SECONDS ?= 60

.PHONY: deps build run install screenshots package package-cli test test-release test-asan test-noqt test-win fuzz \
    bench format format-check clean qt-win win-app test-win-gui test-win-gui-if-ready installer test-installer

deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS)

run: build
	./build/app/tarvolin

# Installs the programs and their desktop files under PREFIX (default
# /usr/local); DESTDIR stages them elsewhere.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix $(PREFIX)

# The pictures of the README, made by the program itself.
screenshots: build
	./build/app/tarvolin-render-windows docs/screenshots
	tmp=$$(mktemp -d) && trap 'rm -rf "$$tmp"' EXIT && \
	    ./build/ui/tarvolin-render-dialogs "$$tmp" -stylesheet app/carbon.qss >/dev/null 2>&1 && \
	    cp "$$tmp/progress-run.png" "$$tmp/report-run.png" docs/screenshots/

# The Debian packages, from their own Release builds for /usr with Debian's
# hardening flags (the programs' paths in the polkit rule and the help are set
# at configure time, so the build itself is made for /usr). CPack's DEB
# generator reads the libraries the programs need with dpkg-shlibdeps; lintian
# checks the result (packaging/check-package.sh).
VERSION := $(shell awk '/^project.Tarvolin VERSION/ {print $$3}' CMakeLists.txt)
PACKAGE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTARVOLIN_TESTS=OFF -DTARVOLIN_BENCH=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_POLICY_DEFAULT_CMP0083=NEW \
    "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection" \
    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now"

package: deps
	cmake -S . -B build-package $(PACKAGE_FLAGS) -DTARVOLIN_WITH_QT=ON $(CMAKE_FLAGS)
	cmake --build build-package -j$(JOBS)
	rm -f build-package/tarvolin_*.deb
	cd build-package && cpack -G DEB
	sh packaging/check-package.sh build-package/tarvolin_$(VERSION)_*.deb tarvolin ON /usr

package-cli: deps
	cmake -S . -B build-package-cli $(PACKAGE_FLAGS) -DTARVOLIN_WITH_QT=OFF $(CMAKE_FLAGS)
	cmake --build build-package-cli -j$(JOBS)
	rm -f build-package-cli/tarvolin-cli_*.deb
	cd build-package-cli && cpack -G DEB
	sh packaging/check-package.sh build-package-cli/tarvolin-cli_$(VERSION)_*.deb tarvolin-cli OFF /usr

# Every test, three ways: the normal build, the address+undefined sanitizer
# build, and a build without Qt that proves the engine and CLI never need it.
test: deps format-check test-release test-asan test-noqt test-win test-win-gui-if-ready

# The tracked C++ files as clang-format (.clang-format) would write them; a
# file that drifted fails the run and is named.
CPP_SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find support engine session cli ui app tests bench fuzz -name '*.h' -o -name '*.cpp')
format-check:
	@echo "clang-format --dry-run --Werror over $(words $(CPP_SOURCES)) C++ files"
	@clang-format --dry-run --Werror $(CPP_SOURCES)

test-release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOLIN_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS)
	cd build && ctest --output-on-failure -j$(JOBS)

# Leaks are looked for wherever LeakSanitizer works (it needs ptrace, which
# some sandboxes refuse); tests/lsan.supp lists the third-party leaks ignored.
test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARVOLIN_SANITIZE=ON -DTARVOLIN_BENCH=OFF -DTARVOLIN_WERROR=ON \
	    $(CMAKE_FLAGS)
	cmake --build build-asan -j$(JOBS)
	leaks=$$(cmake/lsan-works.sh $${CXX:-c++}); echo "leak detection: detect_leaks=$$leaks"; \
	cd build-asan && ASAN_OPTIONS=detect_leaks=$$leaks LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    ctest --output-on-failure -j$(JOBS)

test-noqt:
	cmake -S . -B build-noqt -DCMAKE_BUILD_TYPE=Debug -DTARVOLIN_WITH_QT=OFF -DTARVOLIN_BENCH=OFF -DTARVOLIN_WERROR=ON \
	    $(CMAKE_FLAGS)
	cmake --build build-noqt -j$(JOBS)
	cd build-noqt && ctest --output-on-failure -j$(JOBS) -L 'unit|cli|package'

# The engine, tarvolin-cli.exe and the tests that need no Qt, cross-built for
# Windows and run under Wine (tests/win). The Wine prefix is made fresh for
# the run and removed after it, so no earlier state counts; tests that need
# a small drive of their own get it only as root (a tmpfs as drive T:).
test-win:
	@$(MAKE) --no-print-directory deps APT_PACKAGES="$(WIN_PACKAGES)"
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug \
	    -DTARVOLIN_WITH_QT=OFF -DTARVOLIN_BENCH=OFF -DTARVOLIN_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build-win -j$(JOBS)
	prefix=$$(mktemp -d /tmp/tarvolin-wine.XXXXXX); \
	trap 'WINEPREFIX=$$prefix wineserver -k >/dev/null 2>&1; rm -rf "$$prefix"' EXIT; \
	export WINEPREFIX=$$prefix WINEDEBUG=-all; \
	wineboot -i >/dev/null 2>&1; wineserver -w; \
	cd build-win && ctest --output-on-failure -j$(JOBS)

# The static Qt for MinGW-w64 (cmake/build-qt-win.sh): nothing to do when its
# folder is complete.
qt-win:
	@$(MAKE) --no-print-directory deps APT_PACKAGES="$(QT_WIN_PACKAGES)"
	JOBS=$(JOBS) cmake/build-qt-win.sh

# tarvolin.exe, one statically linked file with the windows platform plugin
# and the Carbon style, plus tarvolin-cli.exe and the tests, in build-win-qt.
WIN_APP_FLAGS = -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DTARVOLIN_WITH_QT=ON \
    -DCMAKE_PREFIX_PATH=$(QT_WIN_DIR) -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(shell dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DTARVOLIN_BENCH=OFF -DTARVOLIN_WERROR=ON
win-app: qt-win
	@$(MAKE) --no-print-directory deps APT_PACKAGES="$(WIN_GUI_PACKAGES)"
	cmake -S . -B build-win-qt $(WIN_APP_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-win-qt -j$(JOBS) --target tarvolin tarvolin-cli

# The desktop program's tests (ctest labels wine-gui and wine-app) on the
# Windows build, on Qt's offscreen platform, in a throw-away Wine prefix whose
# drive T: is a small tmpfs for the drive wipe (as root, as for test-win).
# Left out, each for its reason:
#   - Linux's own ways: symbolic links (Wine cannot make them), an item made
#     undeletable through POSIX permissions or chattr, names that are not
#     UTF-8, the check for DISPLAY (the Windows desktop is always there);
#   - the main window's fixed 827 x 601 layout check: the offscreen platform
#     of this Qt finds no font under Wine and draws every letter as a box a
#     whole em wide, so it measures boxes, not text (the message box check,
#     which sizes to its text, runs).
WIN_GUI_NOT_YET := FileList_F.LinesBecomeLongPathsEachTimeTheDialogIsShown|DropFilesTest.ALinkIsAFileWhereverItPoints|\
    MainWindow.ItemsNotDestroyedAreReportedWithTheirReasonAndStayQueued|MainWindow.AnItemLeftOnDiskOffersTheElevatedRestart|\
    CommandLine.ItemsKeepTheirBytesAndDoubleDashEndsOptions|Program.WithoutADisplayItSaysWhatToDoAndExits1|\
    MainWindow.EveryTabFitsInTheCarbonStyle
test-win-gui: win-app
	cmake --build build-win-qt -j$(JOBS)
	prefix=$$(mktemp -d /tmp/tarvolin-wine.XXXXXX); \
	trap 'WINEPREFIX=$$prefix wineserver -k >/dev/null 2>&1; WINEPREFIX=$$prefix sh $(CURDIR)/tests/win/small-drive.sh cleanup; rm -rf "$$prefix"' EXIT; \
	export WINEPREFIX=$$prefix WINEDEBUG=-all; \
	wineboot -i >/dev/null 2>&1; wineserver -w; \
	sh tests/win/small-drive.sh setup; \
	cd build-win-qt && ctest --output-on-failure -j$(JOBS) -L 'gui|app' -E '$(subst $(space),,$(WIN_GUI_NOT_YET))'
	tests/win/window-on-xvfb.sh build-win-qt/app/tarvolin.exe build-win-qt/tarvolin-window.png

# The Windows installer, build-win-qt/tarvolin-<version>.msi: a 64-bit,
# per-machine MSI of tarvolin.exe, tarvolin-cli.exe and the help page, with
# a Start menu entry and "Shred with Tarvolin" in Explorer's menu
# (packaging/windows/tarvolin.wxs, built by make-msi.sh with Debian's wixl).
installer: win-app
	packaging/windows/make-msi.sh build-win-qt $(VERSION)

# Installs the MSI silently in a fresh Wine prefix, checks its files, registry
# keys and uninstall entry, runs the installed programs, uninstalls it and
# checks that nothing of it is left (packaging/windows/test-msi.sh).
test-installer: installer
	packaging/windows/test-msi.sh build-win-qt/tarvolin-$(VERSION).msi build-win-qt

# Building Qt takes longer than the rest of `make test` on a small machine, so
# `make test` runs the Windows desktop tests, and the installer's, only where
# `make qt-win` was done.
test-win-gui-if-ready:
	@if [ -f "$(QT_WIN_DIR)/.tarvolin-qt-complete" ]; then \
	    $(MAKE) --no-print-directory test-win-gui && $(MAKE) --no-print-directory test-installer; \
	else \
	    echo "Windows desktop and installer tests skipped: no Qt for MinGW-w64" \
	        "(make qt-win builds it, then make test-win-gui test-installer)"; \
	fi

# The fuzz build: clang, every file instrumented, no Qt, no tests (the corpus
# replays of the normal builds keep found inputs as regression tests).
fuzz:
	@$(MAKE) --no-print-directory deps APT_PACKAGES="$(FUZZ_PACKAGES)"
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOLIN_WITH_QT=OFF \
	    -DTARVOLIN_TESTS=OFF -DTARVOLIN_BENCH=OFF -DTARVOLIN_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build-fuzz -j$(JOBS)
	@leaks=$$(cmake/lsan-works.sh clang++); \
	for t in $(FUZZ_TARGETS); do \
	    mkdir -p build-fuzz/corpus/$$t build-fuzz/crashes; \
	    echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	    build-fuzz/fuzz/$${t}Fuzzer -max_total_time=$(FUZZ_SECONDS) -detect_leaks=$$leaks -print_final_stats=1 \
	        -artifact_prefix=build-fuzz/crashes/$$t- build-fuzz/corpus/$$t fuzz/corpus/$$t 2>build-fuzz/$$t.log \
	        || { tail -n 40 build-fuzz/$$t.log; echo "$$t broke; the input is in build-fuzz/crashes:"; \
	             echo "fix the code, then copy the input to fuzz/corpus/$$t/"; exit 1; }; \
	    grep -E '^(Done|stat::number_of_executed_units)' build-fuzz/$$t.log; \
	done

# The benchmarks compare us with other tools on this machine (bench/run.sh);
# they need those tools and Google Benchmark, and a Release build of the CLI.
BENCH_PACKAGES := cmake g++ make pkg-config libcli11-dev libmount-dev nlohmann-json3-dev libbenchmark-dev \
    hyperfine secure-delete wipe scrub coreutils findutils time e2fsprogs dosfstools fusefat mount util-linux

bench:
	@$(MAKE) --no-print-directory deps APT_PACKAGES="$(BENCH_PACKAGES)"
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARVOLIN_WITH_QT=OFF -DTARVOLIN_TESTS=OFF \
	    -DTARVOLIN_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j$(JOBS) --target tarvolin-cli PassDataBench
	bench/run.sh build-bench/cli/tarvolin-cli

format:
	find support engine session cli ui app tests bench fuzz -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-noqt build-win build-win-qt build-fuzz build-package build-package-cli

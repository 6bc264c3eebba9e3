# Tarvolin: the two commands of the README, plus the ones developers use.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build three ways, run every test
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

APT_PACKAGES := cmake g++ make pkg-config git ca-certificates \
    libgtest-dev libgmock-dev libcli11-dev libmount-dev \
    qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core \
    e2fsprogs dosfstools fusefat exfat-fuse exfatprogs ntfs-3g fuse3 \
    mount util-linux coreutils secure-delete procps time btrfs-progs

.PHONY: deps build run test test-release test-asan test-noqt bench format clean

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
	./build/cli/tarvolin-cli --help

# Every test, three ways: the normal build, the address+undefined sanitizer
# build, and a build without Qt that proves the engine and CLI never need it.
test: deps test-release test-asan test-noqt

test-release:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j$(JOBS)
	cd build && ctest --output-on-failure -j$(JOBS)

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARVOLIN_SANITIZE=ON -DTARVOLIN_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS)

test-noqt:
	cmake -S . -B build-noqt -DCMAKE_BUILD_TYPE=Debug -DTARVOLIN_WITH_QT=OFF -DTARVOLIN_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-noqt -j$(JOBS)
	cd build-noqt && ctest --output-on-failure -j$(JOBS) -L 'unit|cli'

bench: build
	bench/run.sh

format:
	find support engine cli ui app tests bench -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-noqt

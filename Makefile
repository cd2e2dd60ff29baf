# The two commands of the README: `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# CI builds with warnings as errors; a user's newer compiler should not stop
# a build over a new warning.
WERROR := $(if $(CI),ON,OFF)
# Everything that `cmake --install` installs, so that the README's install
# works after the demo too.
PROGRAMS := branthol corvelin bbsview makelastuser callstats manpages

.PHONY: all build configure demo test clean

all: build

configure:
	cmake -S . -B $(BUILD_DIR) -DBBS_WERROR=$(WERROR) -DBUILD_TESTING=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Each first fetches the Debian packages it uses, where the machine allows.
# The demo needs no test framework: it configures without one and builds
# only what is installed.
demo:
	@tools/deps.sh demo
	@echo "Building branthol, corvelin, bbsview, makelastuser, callstats and the manual pages (log: $(BUILD_DIR)/demo-build.log) ..."
	@mkdir -p $(BUILD_DIR)
	@{ cmake -S . -B $(BUILD_DIR) -DBBS_WERROR=$(WERROR) -DBUILD_TESTING=OFF && \
	   cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS) -- --no-print-directory; \
	 } > $(BUILD_DIR)/demo-build.log 2>&1 || { cat $(BUILD_DIR)/demo-build.log; exit 1; }
	@echo "Built."
	@tools/demo.sh $(BUILD_DIR)

test:
	tools/deps.sh test
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)

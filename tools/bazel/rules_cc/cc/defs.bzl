"""The C++ rules as Bazel 4.2 has them built in, under the names its own tools load.

Bazel 4.2 fetches rules_cc from the network for its C++ toolchain, and Debian's bazel-rules-cc
is written for a newer Bazel: scripts/bazel_check.sh puts this repository in its place
(--override_repository=rules_cc=...), so that the build needs no network.
"""

def cc_binary(**attrs):
    native.cc_binary(**attrs)

def cc_import(**attrs):
    native.cc_import(**attrs)

def cc_library(**attrs):
    native.cc_library(**attrs)

def cc_proto_library(**attrs):
    native.cc_proto_library(**attrs)

def cc_test(**attrs):
    native.cc_test(**attrs)

def cc_toolchain(**attrs):
    native.cc_toolchain(**attrs)

def cc_toolchain_suite(**attrs):
    native.cc_toolchain_suite(**attrs)

def fdo_prefetch_hints(**attrs):
    native.fdo_prefetch_hints(**attrs)

def fdo_profile(**attrs):
    native.fdo_profile(**attrs)

def objc_library(**attrs):
    native.objc_library(**attrs)

"""Builds the native module _vesquin with the repository's CMake build and puts it into the
package. setuptools drives CMake rather than compiling the sources itself, so the module is
built exactly as the command line and the tests build it (same flags, same libraries).

VESQUIN_CMAKE_BUILD_DIR names a build folder to reuse (default: one under setuptools' build
folder); CMAKE_BUILD_PARALLEL_LEVEL the number of compile jobs (default 2)."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)  # the repository: python/ is one of its folders


def cmake_version():
    """The version of project() in the top CMakeLists.txt: the one source of the version."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*vesquin\s+VERSION\s+([0-9.]+)", f.read())
    if not match:
        raise RuntimeError("no project(vesquin VERSION ...) in %s" % os.path.join(ROOT, "CMakeLists.txt"))
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.environ.get("VESQUIN_CMAKE_BUILD_DIR") or os.path.join(os.path.abspath(self.build_temp),
                                                                             "cmake")
        # A build folder given and already configured is used as it is (the tests' own build).
        given = os.environ.get("VESQUIN_CMAKE_BUILD_DIR")
        if not (given and os.path.exists(os.path.join(build_dir, "CMakeCache.txt"))):
            self.configure(build_dir)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", build_dir, "--target", "_vesquin", "-j", jobs], check=True)
        package_dir = os.path.join(build_dir, "python", "vesquin")
        built = [n for n in os.listdir(package_dir) if n.startswith("_vesquin") and n.endswith(".so")]
        if len(built) != 1:
            raise RuntimeError("the CMake build left %d native modules in %s" % (len(built), package_dir))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(package_dir, built[0]), target)

    @staticmethod
    def configure(build_dir):
        configure = ["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DVESQUIN_TESTS=OFF",
                     "-DVESQUIN_BENCH=OFF", "-DVESQUIN_PYTHON=ON", "-DPYTHON_EXECUTABLE=" + sys.executable]
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        subprocess.run(configure, check=True)


setup(version=cmake_version(), ext_modules=[Extension("vesquin._vesquin", sources=[])],
      cmdclass={"build_ext": CMakeBuild})

# The shared libraries export their entry points and nothing else: hidden
# visibility holds every other symbol (tools/check-exports builds with both
# GCC and Clang for the same check).

test_that("velkor.so exports exactly the four entry points", {
  skip_if(Sys.which("nm") == "", "nm not available")
  expect_identical(exported(lib_path("velkor")),
                   c("cdfdif", "cdfdifn", "zigpath", "zigpath2"))
})

test_that("ddmdist.so exports exactly its registration routine", {
  skip_if(Sys.which("nm") == "", "nm not available")
  expect_identical(exported(lib_path("ddmdist")), "R_init_ddmdist")
})

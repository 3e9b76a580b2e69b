# The shared libraries export their entry points and nothing else.

test_that("velkor.so exports exactly the four entry points", {
  skip_if(Sys.which("nm") == "", "nm not available")
  expect_identical(exported(lib_path("velkor")),
                   c("cdfdif", "cdfdifn", "zigpath", "zigpath2"))
})

# The shared libraries export their entry points and nothing else.

exported <- function(lib) {
  out <- system2("nm", c("-D", "--defined-only", shQuote(lib)), stdout = TRUE)
  sort(sub(".* ", "", out[grepl(" [A-Za-z] ", out)]))
}

test_that("velkor.so exports exactly the four entry points", {
  skip_if(Sys.which("nm") == "", "nm not available")
  expect_identical(exported(lib_path("velkor")),
                   c("cdfdif", "cdfdifn", "zigpath", "zigpath2"))
})

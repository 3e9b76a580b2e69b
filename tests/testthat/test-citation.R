test_that("citation() gives the package first, then the papers of the model and its methods", {
  cit <- citation("velkor")
  expect_match(cit[[1]]$title, "^velkor:")
  expect_identical(cit[[1]]$note, sprintf("R package version %s", packageVersion("velkor")))
  years <- vapply(unclass(cit)[-1], function(b) b$year, "")
  authors <- vapply(unclass(cit)[-1], function(b) b$author[[1]]$family, "")
  expect_true(all(c("Ratcliff 1978", "Ratcliff 2002", "Navarro 2009") %in%
                  paste(authors, years)))
})

# The R examples of README.md and standalone/README.md: every ```r block
# is run on its own, in a fresh environment, with plots going to a null
# device. The Bayesian block (a fit with method = "bayes", a minute or more
# of compiling and sampling) runs only with VELKOR_STAN_TEST=1; a block's
# future plan is made sequential, so that no worker sessions are started.
# The READMEs are not in the package's tarball, so under R CMD check these
# tests are skipped.

readme_path <- function(...) test_path("..", "..", ..., "README.md")

readme_blocks <- function(path) {
  lines <- readLines(path, warn = FALSE)
  fence <- grepl("^```", lines)
  open <- which(fence & grepl("^```r\\s*$", lines))
  blocks <- lapply(open, function(i) {
    close <- which(fence & seq_along(lines) > i)[1]
    if (is.na(close)) stop("README.md: the R block at line ", i, " is not closed")
    list(line = i, code = lines[seq_len(close - i - 1) + i])
  })
  blocks
}

run_readme_block <- function(code) {
  code <- gsub("plan\\(\\s*(future::)?multi(session|core)[^)]*\\)",
               "plan(\\1sequential)", code)
  env <- new.env(parent = globalenv())
  warnings <- character()
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  utils::capture.output(withCallingHandlers(
    eval(parse(text = code, keep.source = FALSE), envir = env),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }))
  warnings
}

test_that("the README's R examples simulate, fit and plot", {
  skip_if_not(file.exists(readme_path()), "README.md is not beside the tests")
  code <- unlist(lapply(readme_blocks(readme_path()), `[[`, "code"))
  for (f in c("rddm(", "fit_ddm(", "summary(", "plot(", "dddm(", "pddm(",
              "by = \"id\"", "plan(", "method = \"bayes\""))
    expect_true(any(grepl(f, code, fixed = TRUE)), label = f)
})

run_readme <- function(path, name) {
  stan <- identical(Sys.getenv("VELKOR_STAN_TEST"), "1")
  old_seed <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  old_plan <- if (requireNamespace("future", quietly = TRUE)) future::plan()
  on.exit({
    if (!is.null(old_seed)) assign(".Random.seed", old_seed, globalenv())
    if (!is.null(old_plan)) future::plan(old_plan)
  })
  for (b in readme_blocks(path)) {
    if (!stan && any(grepl("method = \"bayes\"", b$code, fixed = TRUE))) next
    where <- sprintf("%s, the R block at line %d", name, b$line)
    warned <- tryCatch(run_readme_block(b$code),
                       error = function(e) {
                         fail(sprintf("%s: %s", where, conditionMessage(e)))
                         character()
                       })
    expect(length(warned) == 0,
           sprintf("%s warned: %s", where, paste(warned, collapse = "; ")))
  }
}

test_that("every R example of the README runs without an error or a warning", {
  skip_if_not(file.exists(readme_path()), "README.md is not beside the tests")
  run_readme(readme_path(), "README.md")
})

test_that("the entry points' examples in standalone/README.md run", {
  path <- readme_path("standalone")
  skip_if_not(file.exists(path), "standalone/README.md is not beside the tests")
  run_readme(path, "standalone/README.md")
})

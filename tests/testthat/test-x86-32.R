# The simulators built for 32-bit x86 (SSE2), replaying the draws that R
# made, give velkor's samples bit for bit. make test builds the replay
# program (tests/x86-32) and names it in VELKOR_X86_32.

replay_32 <- function(which, args, rec) {
  num <- function(x) ifelse(is.nan(x), "nan", sprintf("%a", x))
  draws <- vapply(rec, function(d) paste(d[[1]], num(d[[2]]), num(d[[3]]),
                                         num(d[[4]])), "")
  input <- c(which,
             paste(num(c(args$v, args$a, args$z, args$s, args$eta2, args$sz,
                         args$Ter, args$st, args$n, args$dt)), collapse = " "),
             length(draws), draws)
  out <- system2(Sys.getenv("VELKOR_X86_32"), input = input, stdout = TRUE)
  fields <- strsplit(out, " ")
  parse <- function(x) {
    x <- x[-1]
    ifelse(grepl("nan", x), NaN, suppressWarnings(as.numeric(x)))
  }
  list(status = as.integer(fields[[1]][2]), upper = parse(fields[[2]]),
       lower = parse(fields[[3]]))
}

test_that("32-bit builds of the walks reproduce velkor's samples", {
  skip_if(!nzchar(Sys.getenv("VELKOR_X86_32")), "no 32-bit replay program")
  base2 <- list(v = 0.25, a = 0.12, z = 0.06, s = 1, eta2 = 0.01, sz = 0.04,
                Ter = 0.3, st = 0.1, n = 60, dt = 1e-4)
  cases <- list(
    list("zigpath", list(v = 0.25, a = 0.12, z = 0.06, s = 1, Ter = 0.3,
                         n = 80)),
    list("zigpath", list(v = -3, a = 0.1, z = 0.07, s = 0.7, Ter = 0.25,
                         n = 80)),
    list("zigpath", list(v = 0.25, a = 0.12, z = 0.06, s = 0.1, Ter = 0.3,
                         n = 3)),
    list("zigpath2", base2),
    list("zigpath2", utils::modifyList(base2, list(v = -1, dt = 0))),
    list("zigpath2", utils::modifyList(base2, list(s = 0.1, n = 3,
                                                   dt = 5e-5))),
    list("zigpath2", utils::modifyList(base2, list(eta2 = -1, st = 0,
                                                   sz = 0))))
  for (cs in cases) {
    which <- cs[[1]]
    args <- cs[[2]]
    call <- if (which == "zigpath") zig else zig2
    rerun <- if (which == "zigpath") zig_rerun else zig2_rerun
    fixed <- c(eta2 = 0, sz = 0, st = 0, dt = 0)
    full <- utils::modifyList(as.list(fixed), args)
    set.seed(17)
    ref <- do.call(call, args)
    set.seed(17)
    draw_log$rec <- list()
    draw_log$on <- TRUE
    rr <- do.call(rerun, args)
    draw_log$on <- FALSE
    expect_identical(rr, ref)
    expect_identical(replay_32(which, full, draw_log$rec), ref,
                     label = paste(which, "32-bit"))
  }
})

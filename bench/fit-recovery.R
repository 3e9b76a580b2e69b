# Recovery study of fit_ddm: data sets of 1000 trials simulated by the
# exact sampler from one parameter set with all seven parameters free,
# fitted by "ml" and by "g2"; bias, RMSE and the coverage of the Wald 95%
# intervals per parameter. Usage (from the repository root, after make):
#   VELKOR_LIB=build/lib Rscript bench/fit-recovery.R [sets] [cores]
# Writes build/bench/fit-recovery.csv; 200 sets take about 10 minutes on
# 12 cores.
args <- commandArgs(TRUE)
sets <- if (length(args) >= 1) as.integer(args[1]) else 200L
cores <- if (length(args) >= 2) as.integer(args[2]) else 2L
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
true <- c(a = 0.12, v = 0.25, z = 0.055, Ter = 0.3, eta = 0.1, sz = 0.03,
          st = 0.1)
one <- function(k) {
  set.seed(1000 + k)
  d <- do.call(rddm, c(list(1000), as.list(true)))
  lapply(c("ml", "g2"), function(m) {
    t0 <- proc.time()[["elapsed"]]
    f <- tryCatch(fit_ddm(d, method = m), error = function(e) NULL)
    el <- proc.time()[["elapsed"]] - t0
    if (is.null(f)) return(NULL)
    se <- sqrt(diag(vcov(f)))
    data.frame(set = k, method = m, parameter = names(true),
               estimate = coef(f)[names(true)], se = se[names(true)],
               converged = f$converged, seconds = el)
  })
}
res <- parallel::mclapply(seq_len(sets), one, mc.cores = cores)
res <- do.call(rbind, unlist(res, recursive = FALSE))
dir.create("build/bench", showWarnings = FALSE, recursive = TRUE)
write.csv(res, "build/bench/fit-recovery.csv", row.names = FALSE)
res$true <- true[res$parameter]
res$covered <- abs(res$estimate - res$true) <= qnorm(0.975) * res$se
summ <- do.call(rbind, lapply(split(res, list(res$method, res$parameter)),
  function(x) data.frame(method = x$method[1], parameter = x$parameter[1],
                         true = x$true[1],
                         bias = mean(x$estimate - x$true),
                         rmse = sqrt(mean((x$estimate - x$true)^2)),
                         coverage = mean(x$covered, na.rm = TRUE),
                         se_missing = mean(is.na(x$se)),
                         converged = mean(x$converged))))
summ <- summ[order(summ$method, match(summ$parameter, names(true))), ]
rownames(summ) <- NULL
print(summ, digits = 3)
cat(sprintf("\nmedian seconds a fit: ml %.2f, g2 %.2f\n",
            median(res$seconds[res$method == "ml"]),
            median(res$seconds[res$method == "g2"])))

# anova() of nested fits: likelihood-ratio tests against logLik and G^2
# differences.

anova_data <- function() {
  set.seed(11)
  d <- rddm(400, a = 0.12, v = rep(c(0.3, 0.12), each = 200), Ter = 0.3,
            eta = 0.05)
  d$strength <- rep(c("easy", "hard"), each = 200)
  d
}

test_that("anova tests each fit against the smaller one above it by twice the gain in log-likelihood", {
  d <- anova_data()
  fix <- list(sz = 0, st = 0, z = "a/2")
  f0 <- fit_ddm(d, fixed = c(fix, list(eta = 0)))
  f1 <- fit_ddm(d, fixed = fix)
  f2 <- fit_ddm(d, fixed = fix, depends = list(v = "strength"))
  # Given in any order, the table is ordered by the number of coefficients.
  tab <- anova(f2, f0, f1)
  expect_s3_class(tab, "anova")
  ll <- c(logLik(f0), logLik(f1), logLik(f2))
  df <- c(attr(logLik(f0), "df"), attr(logLik(f1), "df"),
          attr(logLik(f2), "df"))
  expect_equal(tab$npar, df)
  expect_equal(tab$logLik, ll)
  expect_equal(tab$AIC, c(AIC(f0), AIC(f1), AIC(f2)))
  expect_equal(tab$BIC, c(BIC(f0), BIC(f1), BIC(f2)))
  expect_equal(tab$Chisq, c(NA, 2 * diff(ll)))
  expect_equal(tab$Df, c(NA, diff(df)))
  expect_equal(tab[["Pr(>Chisq)"]],
               c(NA, stats::pchisq(2 * diff(ll), diff(df), lower.tail = FALSE)))
  # The drift truly differs by strength: the last test rejects.
  expect_lt(tab[["Pr(>Chisq)"]][3], 1e-3)
  expect_output(print(tab), "likelihood-ratio tests")
})

test_that("anova of g2 fits tests the drop in G^2", {
  d <- anova_data()
  fix <- list(sz = 0, st = 0, z = "a/2", eta = 0)
  g0 <- fit_ddm(d, fixed = fix, method = "g2")
  g1 <- fit_ddm(d, fixed = fix, depends = list(v = "strength"), method = "g2")
  tab <- anova(g0, g1)
  expect_equal(tab[["G^2"]], c(g0$g2, g1$g2))
  expect_equal(tab$Chisq[2], g0$g2 - g1$g2)
})

test_that("anova refuses fits it cannot compare and warns where a test is doubtful", {
  d <- anova_data()
  fix <- list(sz = 0, st = 0, z = "a/2", eta = 0)
  f0 <- fit_ddm(d, fixed = fix)
  f1 <- fit_ddm(d, fixed = fix, depends = list(v = "strength"))
  other <- fit_ddm(d[-1, ], fixed = fix)
  g0 <- fit_ddm(d, fixed = fix, method = "g2")
  cases <- list(
    list(args = list(f0), error = "at least two fits"),
    list(args = list(f0, other), error = "same trials"),
    list(args = list(f0, g0), error = "same method"),
    list(args = list(f0, list()), error = "fit of fit_ddm"))
  for (cs in cases)
    expect_error(do.call(anova, cs$args), cs$error, fixed = TRUE)
  worse <- f1
  worse$loglik <- f0$loglik - 1
  expect_warning(anova(f0, worse), "not nested")
  stuck <- f1
  stuck$converged <- FALSE
  expect_warning(anova(f0, stuck), "Model 2 did not converge")
})
